# Desktop integration, manual pages and the Debian package.
#
# Included at the end of the top-level CMakeLists.txt, after every target with
# an install rule exists. The programs and the simulated board install their
# own binaries; this adds their menu entries, icons, AppStream metadata,
# manual pages, shell completion and the package's documents, and describes
# the .deb (`cpack -G DEB` in the build directory; scripts/check-package
# builds and checks it).

set(SYSCAL_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(SYSCAL_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
# A build against the maker's library ships no simulated board, and so none
# of its tools.
if(ORVEX_LIBRARY)
  set(SYSCAL_WITH_SIMULATOR OFF)
else()
  set(SYSCAL_WITH_SIMULATOR ON)
endif()

# --- The release ---------------------------------------------------------------
# The newest entry of the package's changelog dates the release everywhere it
# shows (manual pages, AppStream); its version is the project's, then the
# package's Debian revision (1.0.0-1: the first package of 1.0.0).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SYSCAL_PACKAGING_DIR}/changelog)
file(READ ${SYSCAL_PACKAGING_DIR}/changelog syscal_changelog)
if(NOT syscal_changelog MATCHES "^${PROJECT_NAME} \\(([^)]+)\\)")
  message(FATAL_ERROR "packaging/changelog does not start with an entry for ${PROJECT_NAME}")
endif()
set(syscal_changelog_version ${CMAKE_MATCH_1})
if(NOT syscal_changelog_version MATCHES "^([^-]+)-([0-9][0-9a-z.+~]*)$")
  message(FATAL_ERROR "packaging/changelog's newest entry ${syscal_changelog_version} has no Debian revision "
                      "(${PROJECT_VERSION}-1 for the first package of ${PROJECT_VERSION})")
endif()
set(SYSCAL_RELEASE_VERSION ${CMAKE_MATCH_1})
set(SYSCAL_DEBIAN_REVISION ${CMAKE_MATCH_2})
if(NOT SYSCAL_RELEASE_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog's newest entry is ${syscal_changelog_version}, the project is "
                      "${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}-1")
endif()
if(NOT syscal_changelog MATCHES "\n -- [^\n]*>  ([^\n]+)")
  message(FATAL_ERROR "packaging/changelog's newest entry has no signature line with a date")
endif()
execute_process(COMMAND date -u -d "${CMAKE_MATCH_1}" "+%s %Y-%m-%d"
                OUTPUT_VARIABLE syscal_release_when OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE syscal_date_status)
if(NOT syscal_date_status EQUAL 0)
  message(FATAL_ERROR "packaging/changelog: '${CMAKE_MATCH_1}' is not a date")
endif()
separate_arguments(syscal_release_when UNIX_COMMAND "${syscal_release_when}")
list(GET syscal_release_when 0 SYSCAL_RELEASE_EPOCH)
list(GET syscal_release_when 1 SYSCAL_RELEASE_DATE)

find_program(SYSCAL_GZIP gzip REQUIRED)
# Compresses FILE into FILE.gz as Debian wants it: best compression, no name
# or time stamp inside. Adds FILE.gz to the list in OUT_VAR.
function(syscal_gzip file out_var)
  add_custom_command(OUTPUT ${file}.gz
                     COMMAND ${SYSCAL_GZIP} -9 --no-name --keep --force ${file}
                     DEPENDS ${file}
                     VERBATIM)
  set(${out_var} ${${out_var}} ${file}.gz PARENT_SCOPE)
endfunction()

# --- Desktop entries, icons, AppStream -------------------------------------------
set(SYSCAL_DESKTOP_APPS syscal)
if(SYSCAL_WITH_SIMULATOR)
  list(APPEND SYSCAL_DESKTOP_APPS orvex-bench)
endif()
foreach(app IN LISTS SYSCAL_DESKTOP_APPS)
  install(FILES ${SYSCAL_PACKAGING_DIR}/${app}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${SYSCAL_PACKAGING_DIR}/${app}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endforeach()

# --- Who makes it ----------------------------------------------------------------
# One identity everywhere it shows: the package's maintainer, the AppStream
# developer and id (reverse DNS of the address's domain); packaging/copyright
# and packaging/changelog sign with the same (scripts/check-package compares).
set(SYSCAL_MAINTAINER_NAME "syscal maintainers")
set(SYSCAL_MAINTAINER_DOMAIN "syscal.org")
set(SYSCAL_MAINTAINER_EMAIL "maintainers@${SYSCAL_MAINTAINER_DOMAIN}")
set(SYSCAL_APPSTREAM_ID org.syscal.syscal)
configure_file(${SYSCAL_PACKAGING_DIR}/syscal.metainfo.xml.in
               ${SYSCAL_PACKAGING_OUT}/${SYSCAL_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${SYSCAL_PACKAGING_OUT}/${SYSCAL_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# --- Manual pages --------------------------------------------------------------
# syscal-cli's page is made from its own --help by help2man, so it follows its
# options; the windows take no arguments and orvex-sim-source has a one-line
# usage, so theirs are written by hand.
find_program(SYSCAL_HELP2MAN help2man)
if(NOT SYSCAL_HELP2MAN)
  message(FATAL_ERROR "help2man (package help2man) makes syscal-cli's manual page; scripts/install-deps installs it")
endif()
set(syscal_man_dir ${SYSCAL_PACKAGING_OUT}/man)
set(syscal_man_pages)

if(SYSCAL_WITH_SIMULATOR)
  set(SYSCAL_MAN_SIMULATOR [=[.SH "SIMULATED BOARD"
This build runs on a simulated board when no board is attached:
.BR orvex\-bench (1)
and
.BR orvex\-sim\-source (1)
set the voltage it sees, and the latter's page describes how it is configured.]=])
  set(SYSCAL_MAN_SEE_ALSO ".BR syscal\\-cli (1),\n.BR orvex\\-bench (1),\n.BR orvex\\-sim\\-source (1)")
  set(syscal_cli_see_also syscal orvex-bench orvex-sim-source)
  set(syscal_hand_pages syscal orvex-bench orvex-sim-source)
else()
  set(SYSCAL_MAN_SIMULATOR [=[.\" This build has no simulated board.]=])
  set(SYSCAL_MAN_SEE_ALSO ".BR syscal\\-cli (1)")
  set(syscal_cli_see_also syscal)
  set(syscal_hand_pages syscal)
endif()
foreach(page IN LISTS syscal_hand_pages)
  configure_file(${SYSCAL_PACKAGING_DIR}/man/${page}.1.in ${syscal_man_dir}/${page}.1 @ONLY)
  syscal_gzip(${syscal_man_dir}/${page}.1 syscal_man_pages)
endforeach()

add_custom_command(
  OUTPUT ${syscal_man_dir}/syscal-cli.1
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${SYSCAL_RELEASE_EPOCH}
          bash ${SYSCAL_PACKAGING_DIR}/man/syscal-cli-man ${SYSCAL_HELP2MAN} $<TARGET_FILE:syscal-cli>
          ${syscal_man_dir}/syscal-cli.1 ${syscal_cli_see_also}
  DEPENDS syscal-cli ${SYSCAL_PACKAGING_DIR}/man/syscal-cli-man ${SYSCAL_PACKAGING_DIR}/man/syscal-cli.h2m
  COMMENT "Writing syscal-cli's manual page from its --help"
  VERBATIM)
syscal_gzip(${syscal_man_dir}/syscal-cli.1 syscal_man_pages)

add_custom_target(syscal_man_pages ALL DEPENDS ${syscal_man_pages})
install(FILES ${syscal_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# --- Shell completion ------------------------------------------------------------
install(FILES ${SYSCAL_PACKAGING_DIR}/bash-completion/syscal-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# --- The package's documents ---------------------------------------------------
# The licence in Debian's machine-readable form, the changelog compressed
# (changelog.Debian: the package's, as a version with a Debian revision has).
configure_file(${SYSCAL_PACKAGING_DIR}/changelog ${SYSCAL_PACKAGING_OUT}/changelog.Debian COPYONLY)
set(syscal_docs)
syscal_gzip(${SYSCAL_PACKAGING_OUT}/changelog.Debian syscal_docs)
add_custom_target(syscal_docs ALL DEPENDS ${syscal_docs})
install(FILES ${SYSCAL_PACKAGING_DIR}/copyright ${syscal_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# --- The .deb ------------------------------------------------------------------
# The schema of syscal-cli's records, for whoever checks them later.
install(FILES ${PROJECT_SOURCE_DIR}/share/record.schema.json DESTINATION ${CMAKE_INSTALL_DATADIR}/syscal)
# The lab file's schema beside it, for whoever writes one.
install(FILES ${PROJECT_SOURCE_DIR}/share/lab.schema.json DESTINATION ${CMAKE_INSTALL_DATADIR}/syscal)
# The procedure file's schema, and one procedure per board model to start
# from (their accuracy figures are examples to replace).
install(FILES ${PROJECT_SOURCE_DIR}/share/procedure.schema.json DESTINATION ${CMAKE_INSTALL_DATADIR}/syscal)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/share/procedures/ DESTINATION ${CMAKE_INSTALL_DATADIR}/syscal/procedures
        FILES_MATCHING PATTERN "*.json")

set(SYSCAL_PACKAGE_MAINTAINER "${SYSCAL_MAINTAINER_NAME} <${SYSCAL_MAINTAINER_EMAIL}>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${SYSCAL_DEBIAN_REVISION})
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
record of each calibration and check.")
if(SYSCAL_WITH_SIMULATOR)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "

Includes a simulated board (liborvexsim.so, orvex-sim-source) so the wizard
runs without hardware, and orvex-bench, a window that sets the voltage the
simulated board sees as a calibrator would.")
endif()
# Builds run with RelWithDebInfo; the package carries no debug information,
# and cmake/PackageDepends.cmake removes what strip leaves (.comment, .note).
set(CPACK_STRIP_FILES ON)
set(CPACK_SYSCAL_STRIP ${CMAKE_STRIP})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SYSCAL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The windows need a Qt platform plugin (xcb, wayland) and Qt's SVG plugins
# for their icons, which no binary links (syscal-cli needs neither); the
# certificate (report/Text.cpp) is set in DejaVu Sans and DejaVu Sans Mono,
# else Liberation Sans and Mono; syscal-cli's history opens its store through
# Qt's SQL drivers, also plugins: SQLite, the default store, is needed, the
# PostgreSQL one only for a line's shared store. cmake/PackageDepends.cmake
# adds each that the linked libraries do not already bring.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, libqt6sql6-sqlite, fonts-dejavu-core | fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql")
# The libraries the binaries link are added by cmake/PackageDepends.cmake
# (dpkg-shlibdeps) once CPack has staged the package, after it has removed
# the sections strip leaves. CPack's own step for
# that is off: it would also add ldconfig calls to the maintainer scripts for
# the simulated board in its private folder, which the loader's cache must
# not hold.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageDepends.cmake)
# Reproducible: every file time in the .deb is SOURCE_DATE_EPOCH, which
# cmake/PackageTime.cmake sets, when unset, to the time of the last commit
# when CPack runs (else the release's date in the changelog).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageTime.cmake)
set(CPACK_SYSCAL_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_SYSCAL_RELEASE_EPOCH ${SYSCAL_RELEASE_EPOCH})

include(CPack)
