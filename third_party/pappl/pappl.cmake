# PAPPL, built from Debian's source package with our patches: the upstream tarball and Debian's
# changes (fetched by scripts/fetch-pappl.sh into download/, pinned in SHA256SUMS), Debian's
# patch series, then patches/NNNN-*.patch. Gives the imported target Pappl::pappl, the static
# library with what it links against. The build needs no network; without the fetched files it
# gives no target and says why. PAPPL is built once per build tree, with its own flags (no
# sanitizers: they apply to our code).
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
    elseif(name MATCHES "\\.debian\\.tar")
      set(qelPapplDebian ${file})
    endif()
  endif()
endforeach()

find_package(PkgConfig REQUIRED)
pkg_check_modules(QEL_PAPPL_DEPS IMPORTED_TARGET avahi-client gnutls libjpeg libpng libusb-1.0
                  zlib)
# libcups and PAM come without pkg-config files.
find_library(QEL_CUPS_LIBRARY cups)
find_library(QEL_PAM_LIBRARY pam)
if(NOT QEL_PAPPL_DEPS_FOUND OR NOT QEL_CUPS_LIBRARY OR NOT QEL_PAM_LIBRARY)
  message(STATUS "PAPPL: a library it builds on is missing (scripts/install-deps.sh installs them)")
  return()
endif()
find_package(Threads REQUIRED)

file(GLOB qelPapplPatches CONFIGURE_DEPENDS ${qelPapplDir}/patches/[0-9][0-9][0-9][0-9]-*.patch)
list(SORT qelPapplPatches)

include(ExternalProject)
set(qelPapplPrefix ${CMAKE_BINARY_DIR}/third_party/pappl)
set(qelPapplInstall ${qelPapplPrefix}/install)
ExternalProject_Add(pappl_build
  PREFIX ${qelPapplPrefix}
  SOURCE_DIR ${qelPapplPrefix}/source
  # The files were checked above; the patch step unpacks them afresh each time it runs, which a
  # changed patch makes it do.
  DOWNLOAD_COMMAND ""
  PATCH_COMMAND bash ${qelPapplDir}/apply-patches.sh <SOURCE_DIR> ${qelPapplTarball}
                     ${qelPapplDebian} ${qelPapplDir}/patches
  BUILD_IN_SOURCE TRUE
  CONFIGURE_COMMAND <SOURCE_DIR>/configure --prefix=<INSTALL_DIR> --libdir=<INSTALL_DIR>/lib
                    --disable-shared --with-dnssd=avahi --with-tls=gnutls --enable-libjpeg
                    --enable-libpng --enable-libusb --enable-libpam CC=${CMAKE_C_COMPILER}
  # Installed by the build step, so that the library it gives is that step's byproduct, which
  # the programs linking it depend on.
  BUILD_COMMAND make -C pappl -j4 COMMAND make -C pappl install
  INSTALL_COMMAND ""
  INSTALL_DIR ${qelPapplInstall}
  BUILD_BYPRODUCTS ${qelPapplInstall}/lib/libpappl.a
  LOG_CONFIGURE TRUE LOG_BUILD TRUE LOG_OUTPUT_ON_FAILURE TRUE)
# The patches are inputs of the step that applies them.
ExternalProject_Add_StepDependencies(pappl_build patch ${qelPapplPatches}
                                     ${qelPapplDir}/apply-patches.sh ${qelPapplTarball}
                                     ${qelPapplDebian})


file(MAKE_DIRECTORY ${qelPapplInstall}/include)
add_library(Pappl::pappl STATIC IMPORTED GLOBAL)
set_target_properties(Pappl::pappl PROPERTIES
  IMPORTED_LOCATION ${qelPapplInstall}/lib/libpappl.a
  INTERFACE_INCLUDE_DIRECTORIES ${qelPapplInstall}/include
  INTERFACE_LINK_LIBRARIES
    "PkgConfig::QEL_PAPPL_DEPS;${QEL_CUPS_LIBRARY};${QEL_PAM_LIBRARY};m;Threads::Threads")
add_dependencies(Pappl::pappl pappl_build)

# PAPPL's licence and notice go with the program it is linked into.
install(FILES ${qelPapplDir}/LICENSE ${qelPapplDir}/NOTICE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qelrender/pappl COMPONENT printer-app)
