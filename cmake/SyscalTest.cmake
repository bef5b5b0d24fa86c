# syscal_add_test(<source.cpp> [QTEST] [LINK <targets>...] [ENVIRONMENT <VAR=value>...])
#
# Turns one test file into one executable and one ctest test named after the
# file. GoogleTest files get gtest_main; QTEST files bring their own
# QTEST_MAIN. Every test runs offscreen, and the simulated board's
# environment starts empty so a test only sees the world it sets up itself.
#
# Build speed: the suites of one kind in one folder share one precompiled
# header (cmake/pch/), built once by the first of them and reused by the
# others (REUSE_FROM), as they are compiled with the same flags; a folder's
# only suite of a kind gets none. SYSCAL_TEST_PCH=OFF turns this off.
option(SYSCAL_TEST_PCH "Precompiled headers shared by the test suites of a folder" ON)

function(syscal_add_test source)
  cmake_parse_arguments(ARG "QTEST" "" "LINK;ENVIRONMENT" ${ARGN})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  if(ARG_QTEST)
    target_link_libraries(${name} PRIVATE Qt6::Test)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
  endif()
  target_compile_definitions(${name} PRIVATE
    SYSCAL_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    SYSCAL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(SYSCAL_TEST_PCH)
    if(ARG_QTEST)
      set(kind QTEST)
    else()
      set(kind GTEST)
    endif()
    string(MAKE_C_IDENTIFIER "${CMAKE_CURRENT_SOURCE_DIR}" folder)
    set_property(GLOBAL APPEND PROPERTY SYSCAL_TEST_GROUPS ${folder}_${kind})
    set_property(GLOBAL APPEND PROPERTY SYSCAL_TEST_GROUP_${folder}_${kind} ${name})
    get_property(deferred GLOBAL PROPERTY SYSCAL_TEST_PCH_DEFERRED)
    if(NOT deferred)
      set_property(GLOBAL PROPERTY SYSCAL_TEST_PCH_DEFERRED TRUE)
      cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL syscal_test_precompiled_headers)
    endif()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  # The source file never exists unless a test writes it: 0 V, whatever a
  # demo left in the default one.
  set_tests_properties(${name} PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORVEX_SIM_BOARDS=;ORVEX_SIM_SOURCE=${CMAKE_CURRENT_BINARY_DIR}/${name}.no-source;ORVEX_SIM_LOG=;${ARG_ENVIRONMENT}")
endfunction()

# At the end of the configuration, when every suite is known: the first
# suite of each group of two or more builds the header, the others reuse it.
function(syscal_test_precompiled_headers)
  get_property(groups GLOBAL PROPERTY SYSCAL_TEST_GROUPS)
  list(REMOVE_DUPLICATES groups)
  foreach(group IN LISTS groups)
    get_property(targets GLOBAL PROPERTY SYSCAL_TEST_GROUP_${group})
    list(LENGTH targets count)
    if(count LESS 2)
      continue()
    endif()
    if(group MATCHES "_QTEST$")
      set(header ${PROJECT_SOURCE_DIR}/cmake/pch/QtTestPch.h)
    else()
      set(header ${PROJECT_SOURCE_DIR}/cmake/pch/GTestPch.h)
    endif()
    list(POP_FRONT targets first)
    target_precompile_headers(${first} PRIVATE ${header})
    foreach(target IN LISTS targets)
      target_precompile_headers(${target} REUSE_FROM ${first})
    endforeach()
  endforeach()
endfunction()
