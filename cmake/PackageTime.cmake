# Read by CPack (CPACK_PROJECT_CONFIG_FILE) before it makes the package: the
# .deb's file times are SOURCE_DATE_EPOCH, as Debian's reproducible builds
# set it; when unset, the time of the checkout's last commit, else (no git,
# no history) the date of the changelog's newest entry.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  return()
endif()
set(epoch "")
find_program(SYSCAL_GIT git)
if(SYSCAL_GIT)
  execute_process(COMMAND ${SYSCAL_GIT} -C "${CPACK_SYSCAL_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    set(epoch "")
  endif()
endif()
if(epoch STREQUAL "")
  set(epoch "${CPACK_SYSCAL_RELEASE_EPOCH}")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
