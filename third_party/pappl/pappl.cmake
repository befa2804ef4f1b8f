# PAPPL, built from Debian's source package with our patches: the upstream tarball and Debian's
# changes (fetched by scripts/fetch-pappl.sh into download/, pinned in SHA256SUMS), Debian's
# patch series, then patches/NNNN-*.patch. Gives the imported target Pappl::pappl. The build
# needs no network; without the fetched files it gives no target and says why.
set(qelPapplDir ${CMAKE_CURRENT_LIST_DIR})
file(STRINGS ${qelPapplDir}/SHA256SUMS qelPapplSums)
foreach(line IN LISTS qelPapplSums)
  if(line MATCHES "^([0-9a-f]+)  (.+)$")
    set(sum ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    set(file ${qelPapplDir}/download/${name})
    if(NOT EXISTS ${file})
      message(STATUS "PAPPL: ${name} is not fetched (scripts/install-deps.sh fetches it)")
      return()
    endif()
    file(SHA256 ${file} actual)
    if(NOT actual STREQUAL sum)
      message(FATAL_ERROR "PAPPL: ${file} does not have its pinned SHA-256 (${sum})")
    endif()
    if(name MATCHES "\\.orig\\.tar")
      set(qelPapplTarball ${file})
      set(qelPapplTarballSum ${sum})
    elseif(name MATCHES "\\.debian\\.tar")
      set(qelPapplDebian ${file})
    endif()
  endif()
endforeach()

file(GLOB qelPapplPatches CONFIGURE_DEPENDS ${qelPapplDir}/patches/[0-9][0-9][0-9][0-9]-*.patch)
list(SORT qelPapplPatches)

include(ExternalProject)
set(qelPapplPrefix ${CMAKE_BINARY_DIR}/third_party/pappl)
set(qelPapplInstall ${qelPapplPrefix}/install)
ExternalProject_Add(pappl_build
  PREFIX ${qelPapplPrefix}
  URL ${qelPapplTarball}
  URL_HASH SHA256=${qelPapplTarballSum}
  DOWNLOAD_EXTRACT_TIMESTAMP TRUE
  # A changed patch unpacks and builds PAPPL again.
  PATCH_COMMAND bash ${qelPapplDir}/apply-patches.sh <SOURCE_DIR> ${qelPapplDebian}
                     ${qelPapplDir}/patches
  BUILD_IN_SOURCE TRUE
  CONFIGURE_COMMAND <SOURCE_DIR>/configure --prefix=<INSTALL_DIR> --libdir=<INSTALL_DIR>/lib
                    --with-dnssd=avahi --with-tls=gnutls --enable-libjpeg --enable-libpng
                    --enable-libusb --enable-libpam CC=${CMAKE_C_COMPILER}
  BUILD_COMMAND make -C pappl -j4
  INSTALL_COMMAND make -C pappl install
  INSTALL_DIR ${qelPapplInstall}
  BUILD_BYPRODUCTS ${qelPapplInstall}/lib/libpappl.so.1 ${qelPapplInstall}/lib/libpappl.a
  LOG_CONFIGURE TRUE LOG_BUILD TRUE LOG_INSTALL TRUE LOG_OUTPUT_ON_FAILURE TRUE)
# The patches are inputs of the step that applies them.
ExternalProject_Add_StepDependencies(pappl_build patch ${qelPapplPatches}
                                     ${qelPapplDir}/apply-patches.sh)

find_package(PkgConfig REQUIRED)
pkg_check_modules(QEL_PAPPL_DEPS REQUIRED IMPORTED_TARGET avahi-client gnutls libjpeg libpng
                  libusb-1.0 zlib)
find_package(Threads REQUIRED)
file(MAKE_DIRECTORY ${qelPapplInstall}/include)
add_library(Pappl::pappl SHARED IMPORTED GLOBAL)
set_target_properties(Pappl::pappl PROPERTIES
  IMPORTED_LOCATION ${qelPapplInstall}/lib/libpappl.so.1
  INTERFACE_INCLUDE_DIRECTORIES ${qelPapplInstall}/include
  INTERFACE_LINK_LIBRARIES "PkgConfig::QEL_PAPPL_DEPS;cups;pam;m;Threads::Threads")
add_dependencies(Pappl::pappl pappl_build)
set(QEL_PAPPL_LIBRARY_FILES ${qelPapplInstall}/lib/libpappl.so.1)

# PAPPL's licence and notice go with every installed program built on it.
install(FILES ${qelPapplDir}/LICENSE ${qelPapplDir}/NOTICE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qelrender/pappl COMPONENT printer-app)
