# syscal_add_test(<source.cpp> [QTEST] [LINK <targets>...] [ENVIRONMENT <VAR=value>...])
#
# Turns one test file into one executable and one ctest test named after the
# file. GoogleTest files get gtest_main; QTEST files bring their own
# QTEST_MAIN. Every test runs offscreen, and the simulated board's
# environment starts empty so a test only sees the world it sets up itself.
#
# Build speed: the suites' own sources are compiled at -O0, which halves
# their compile time; the code under test, in the libraries they link, is
# built as shipped. (Precompiled headers shared per folder were measured
# slower: 139 s against 104 s for the suites on 2 cores, the headers being
# 170-400 MB each.) SYSCAL_TEST_O0=OFF builds them as the rest.
option(SYSCAL_TEST_O0 "Compile the test suites' own sources without optimisation" ON)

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
  # No moc run for a suite that declares no Qt object (as a QTEST suite
  # does, including its .moc).
  file(READ ${source} text)
  if(NOT text MATCHES "Q_OBJECT|Q_GADGET|Q_NAMESPACE|\\.moc\"")
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  endif()
  if(SYSCAL_TEST_O0)
    # glibc's fortified calls need optimisation, so not here.
    target_compile_options(${name} PRIVATE -O0)
    get_target_property(options ${name} COMPILE_OPTIONS)
    if(options)
      list(FILTER options EXCLUDE REGEX "_FORTIFY_SOURCE")
      set_target_properties(${name} PROPERTIES COMPILE_OPTIONS "${options}")
    endif()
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

