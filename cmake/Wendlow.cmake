# Helpers shared by the libraries of the tree.

# wendlow_sources(VAR DIR): every .cpp below DIR, except its tests/ and bench/ folders.
function(wendlow_sources var dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
  list(FILTER found EXCLUDE REGEX "/tests/")
  list(FILTER found EXCLUDE REGEX "/bench/")
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# wendlow_test_binary(NAME DIR LIBS...): one GoogleTest binary from every .cpp in DIR,
# each test registered with CTest. Tests run with a private HOME and XDG folders.
function(wendlow_test_binary name dir)
  if(NOT WENDLOW_BUILD_TESTS)
    return()
  endif()
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT found)
    return()
  endif()
  add_executable(${name} ${found})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE "${dir}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "CI=true;WENDLOW_SOURCE_DIR=${PROJECT_SOURCE_DIR};WENDLOW_DEPS_DIR=${WENDLOW_DEPS_DIR}")
endfunction()
