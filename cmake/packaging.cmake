# The Debian package (cmake --build BUILD_DIR --target package: BUILD_DIR/qelrender_VERSION_ARCH.deb):
# every component in one package under /usr. Its run-time dependencies come from what the
# programs link (dpkg-shlibdeps; the module and the engine are the package's own, in the library
# directory); the service is enabled on installation and stopped on removal by the maintainer
# scripts of cmake/debian/, which also remove the printers' state when the package is purged.
if(WIN32 OR NOT TARGET qelprinter)
  return()
endif()
set(QEL_PACKAGE_MAINTAINER "qelrender maintainers <maintainers@qelrender.example.org>")
set(QEL_PACKAGE_DOC_DIR ${CMAKE_BINARY_DIR}/package-doc)

# What Debian wants beside the files of every package: its copyright and its changelog,
# compressed, in share/doc/PACKAGE.
set(QEL_PACKAGE_VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog ${QEL_PACKAGE_DOC_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${QEL_PACKAGE_DOC_DIR}/changelog.gz
                   COMMAND gzip -9nf -k ${QEL_PACKAGE_DOC_DIR}/changelog
                   DEPENDS ${QEL_PACKAGE_DOC_DIR}/changelog)
add_custom_target(qel_package_doc ALL DEPENDS ${QEL_PACKAGE_DOC_DIR}/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${QEL_PACKAGE_DOC_DIR}/changelog.gz
        DESTINATION share/doc/qelrender COMPONENT package)
# What lintian would otherwise call faults: libjpeg and OpenJPEG linked from Debian's static
# libraries on purpose (cmake/mupdf_codecs.cmake says why).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides
        DESTINATION share/lintian/overrides RENAME qelrender COMPONENT package)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qelrender)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${QEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "printer driver for a monochrome laser printer")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The render module turns documents into the printer's job stream: PJL framing,
 JBIG page images, toner save, blank-page suppression, manual duplex and
 halftone screens. The package holds qelprint, which prints documents into job
 streams and checks them; the CUPS filter rastertoqel with its PPD; and the
 printer application qelprinter, a driverless IPP Everywhere printer, with its
 systemd service.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The module and the engine are found through the programs' run path, in the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/module ${CMAKE_BINARY_DIR}/engine)
# The maintainer scripts call deb-systemd-helper; Ghostscript reads PostScript documents, CUPS
# runs the filter.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "init-system-helpers (>= 1.54~)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ghostscript, cups-daemon")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(CPack)
