# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) after it has staged the package and
# before it writes the .deb: removes from the staged programs and libraries
# the sections strip leaves in them (.comment, the compiler's name, and
# .note), as Debian's dh_strip does, then adds the packages that provide the libraries the
# staged binaries link to the package's Depends, as dpkg-shlibdeps finds them.
# Without dpkg-shlibdeps the package would quietly name none of them, so its
# absence is an error.

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(SYSCAL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT SYSCAL_DPKG_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps (package dpkg-dev) is needed to list the package's dependencies")
endif()

set(staged ${CPACK_TEMPORARY_DIRECTORY})
file(GLOB_RECURSE staged_files LIST_DIRECTORIES false RELATIVE ${staged} ${staged}/*)
set(elf_files)
foreach(file IN LISTS staged_files)
  if(NOT IS_SYMLINK ${staged}/${file})
    file(READ ${staged}/${file} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND elf_files ${file})
    endif()
  endif()
endforeach()
if(NOT elf_files)
  message(FATAL_ERROR "PackageDepends: no program or library found in ${staged}")
endif()

# CPACK_STRIP_FILES has stripped their symbols and debug information; the
# compiler's .comment and the .note section stay unless removed by name.
if(NOT CPACK_SYSCAL_STRIP)
  message(FATAL_ERROR "PackageDepends: no strip program (CMAKE_STRIP) to remove .comment with")
endif()
foreach(file IN LISTS elf_files)
  execute_process(COMMAND ${CPACK_SYSCAL_STRIP} --remove-section=.comment --remove-section=.note ${file}
                  WORKING_DIRECTORY ${staged} RESULT_VARIABLE strip_status ERROR_VARIABLE strip_errors)
  if(NOT strip_status EQUAL 0)
    message(FATAL_ERROR "PackageDepends: strip failed on ${file}: ${strip_errors}")
  endif()
endforeach()

# dpkg-shlibdeps wants a source package's control file, and a DEBIAN folder
# to resolve $ORIGIN in run paths against; neither goes into the package.
file(MAKE_DIRECTORY ${staged}/debian ${staged}/DEBIAN)
file(WRITE ${staged}/debian/control "")
# The simulated board belongs to this package, so no other package provides it.
execute_process(COMMAND ${SYSCAL_DPKG_SHLIBDEPS} --ignore-missing-info -O ${elf_files}
                WORKING_DIRECTORY ${staged}
                OUTPUT_VARIABLE shlibdeps_output ERROR_VARIABLE shlibdeps_errors
                RESULT_VARIABLE shlibdeps_status OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE ${staged}/debian ${staged}/DEBIAN)
if(NOT shlibdeps_status EQUAL 0 OR NOT shlibdeps_output MATCHES "shlibs:Depends=(.+)")
  message(FATAL_ERROR "dpkg-shlibdeps failed on ${elf_files}:\n${shlibdeps_errors}${shlibdeps_output}")
endif()
# The package's own Depends after those, each once: one the libraries
# already bring (libqt6svg6, when the certificate links Qt's SVG module) is
# not named again.
set(depends "${CMAKE_MATCH_1}")
string(REPLACE ", " ";" found "${depends}")
set(found_names)
foreach(entry IN LISTS found)
  string(REGEX REPLACE "[ (].*" "" name "${entry}")
  list(APPEND found_names ${name})
endforeach()
string(REPLACE ", " ";" extras "${CPACK_DEBIAN_PACKAGE_DEPENDS}")
foreach(entry IN LISTS extras)
  string(REGEX REPLACE "[ (].*" "" name "${entry}")
  list(FIND found_names "${name}" at)
  if(at EQUAL -1)
    string(APPEND depends ", ${entry}")
    list(APPEND found_names ${name})
  endif()
endforeach()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
message(STATUS "PackageDepends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
