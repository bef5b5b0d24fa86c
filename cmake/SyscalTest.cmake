# syscal_add_test(<source.cpp> [QTEST] [LINK <targets>...] [ENVIRONMENT <VAR=value>...])
#
# Turns one test file into one executable and one ctest test named after the
# file. GoogleTest files get gtest_main; QTEST files bring their own
# QTEST_MAIN. Every test runs offscreen, and the simulated board's
# environment starts empty so a test only sees the world it sets up itself.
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
  add_test(NAME ${name} COMMAND ${name})
  # The source file never exists unless a test writes it: 0 V, whatever a
  # demo left in the default one.
  set_tests_properties(${name} PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORVEX_SIM_BOARDS=;ORVEX_SIM_SOURCE=${CMAKE_CURRENT_BINARY_DIR}/${name}.no-source;ORVEX_SIM_LOG=;XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/${name}.no-config;${ARG_ENVIRONMENT}")
endfunction()
