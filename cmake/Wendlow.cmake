# Helpers shared by the libraries of the tree.

# wendlow_sources(VAR DIR): every .cpp below DIR, except its tests/ and bench/ folders.
function(wendlow_sources var dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
  list(FILTER found EXCLUDE REGEX "/tests/")
  list(FILTER found EXCLUDE REGEX "/bench/")
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# wendlow_test_code(TARGET): compiles TARGET, test code, with WENDLOW_TEST_OPTIMIZATION when set.
function(wendlow_test_code target)
  if(WENDLOW_TEST_OPTIMIZATION)
    target_compile_options(${target} PRIVATE ${WENDLOW_TEST_OPTIMIZATION})
  endif()
endfunction()

# wendlow_test_binary(NAME DIR LIBS...): one GoogleTest binary from every .cpp in DIR but
# those in support/ folders (a library of their own, shared by several test binaries), each
# test registered with CTest. Tests run with a private HOME and XDG folders.
function(wendlow_test_binary name dir)
  if(NOT WENDLOW_BUILD_TESTS)
    return()
  endif()
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
  list(FILTER found EXCLUDE REGEX "/support/")
  if(NOT found)
    return()
  endif()
  add_executable(${name} ${found})
  wendlow_test_code(${name})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE "${dir}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "CI=true;WENDLOW_SOURCE_DIR=${PROJECT_SOURCE_DIR};WENDLOW_DEPS_DIR=${WENDLOW_DEPS_DIR}")
endfunction()

# wendlow_test_without_vnni(BINARY FILTER): the tests of BINARY matching the GoogleTest FILTER
# once more on an emulated CPU without VNNI (AVX2 only). There ONNX Runtime's 8-bit kernels
# add neighbouring products in saturating 16-bit lanes, so a quantised model that relies on
# the wider sums of VNNI passes on one machine and fails on the next.
function(wendlow_test_without_vnni binary filter)
  if(NOT WENDLOW_BUILD_TESTS)
    return()
  endif()
  find_program(WENDLOW_QEMU_X86_64 qemu-x86_64 REQUIRED)
  add_test(NAME ${binary}_without_vnni
    COMMAND "${WENDLOW_QEMU_X86_64}" -cpu Haswell "$<TARGET_FILE:${binary}>" "--gtest_filter=${filter}")
  # A filter that no longer matches would pass with nothing run.
  set_tests_properties(${binary}_without_vnni PROPERTIES TIMEOUT 300
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [1-9]" FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]"
    ENVIRONMENT "CI=true;WENDLOW_SOURCE_DIR=${PROJECT_SOURCE_DIR};WENDLOW_DEPS_DIR=${WENDLOW_DEPS_DIR}")
endfunction()

# Sources compiled on their own in unity builds: each defines a file-local name that a
# neighbour in its batch defines too.
include("${CMAKE_CURRENT_LIST_DIR}/UnityExclusions.cmake" OPTIONAL)

# wendlow_unity_exclusions(): marks the listed sources under the calling folder, where the
# targets that compile them are defined (source properties belong to a folder).
function(wendlow_unity_exclusions)
  foreach(file ${WENDLOW_UNITY_EXCLUSIONS})
    set(path "${PROJECT_SOURCE_DIR}/${file}")
    string(FIND "${path}" "${CMAKE_CURRENT_SOURCE_DIR}/" at)
    if(at EQUAL 0)
      set_source_files_properties("${path}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
