# Desktop integration and the Debian package.
#
# Included at the end of the top-level CMakeLists.txt, after every target with
# an install rule exists. The programs and the simulated board install their
# own binaries; this adds their menu entries and icons and describes the .deb
# (`cpack -G DEB` in the build directory).

set(SYSCAL_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(FILES ${SYSCAL_PACKAGING_DIR}/syscal.desktop ${SYSCAL_PACKAGING_DIR}/orvex-bench.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${SYSCAL_PACKAGING_DIR}/syscal.svg ${SYSCAL_PACKAGING_DIR}/orvex-bench.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(SYSCAL_PACKAGE_MAINTAINER "syscal maintainers <syscal-maintainers@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME syscal)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SYSCAL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "calibration wizard for VR-3040 and VR-3060 data-acquisition boards")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop wizard that calibrates channel 0 of a 16-bit USB data-acquisition
board: apply a voltage near the bottom and one near the top of an input range,
type what should be seen, and it computes the linear correction, shows it
against live readings and as a line of text for use in software, and writes a
hardware calibration table for boards that accept one.

syscal-cli does the same from the command line, without a window: it lists
boards, reads them, calibrates them unattended with a programmable source
(optionally through both points exactly, averaging several scans), verifies a
table or a correction function against reference voltages, and keeps a JSON
record of each calibration and check.

Includes a simulated board (liborvexsim.so, orvex-sim-source) so the wizard
runs without hardware, and orvex-bench, a window that sets the voltage the
simulated board sees as a calibrator would.")
# Builds run with RelWithDebInfo; the package carries no debug information.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SYSCAL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from the binaries themselves. The simulated board
# ships in this package; dpkg-shlibdeps finds it through the run path.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The windows need a Qt platform plugin (xcb, wayland), which no binary links;
# syscal-cli needs none.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")

# Without dpkg-shlibdeps CPack would quietly build a package that names none of
# the libraries it needs; refuse instead.
set(SYSCAL_CPACK_OPTIONS ${PROJECT_BINARY_DIR}/SyscalCPackOptions.cmake)
file(CONFIGURE OUTPUT ${SYSCAL_CPACK_OPTIONS} CONTENT [[
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  find_program(SYSCAL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT SYSCAL_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps (package dpkg-dev) is needed to list the package's dependencies")
  endif()
endif()
]])
set(CPACK_PROJECT_CONFIG_FILE ${SYSCAL_CPACK_OPTIONS})

include(CPack)
