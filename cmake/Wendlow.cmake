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

# wendlow_precompiled_headers(TARGET [TEST] [QT]): with WENDLOW_PRECOMPILED_HEADERS, TARGET
# reads the standard and JSON headers most sources include from one precompiled header, with
# GoogleTest for TEST and the common Qt Widgets headers for QT. A target that takes Qt's
# headers first builds with QT_NO_KEYWORDS, so the library's `emit` members stay names.
function(wendlow_precompiled_headers target)
  if(NOT WENDLOW_PRECOMPILED_HEADERS)
    return()
  endif()
  cmake_parse_arguments(PCH "TEST;QT" "" "" ${ARGN})
  set(headers <algorithm> <chrono> <cmath> <cstdint> <filesystem> <fstream> <functional> <map>
    <memory> <mutex> <optional> <span> <sstream> <string> <thread> <vector> <nlohmann/json.hpp>)
  if(PCH_TEST)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  if(PCH_QT)
    list(APPEND headers <QApplication> <QImage> <QLabel> <QPushButton> <QWidget>)
  endif()
  list(TRANSFORM headers REPLACE "^(.+)$" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
  target_precompile_headers(${target} PRIVATE ${headers})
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
  wendlow_precompiled_headers(${name} TEST)
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE "${dir}")
  wendlow_gtest_register(${name} 300 "CI=true;WENDLOW_SOURCE_DIR=${PROJECT_SOURCE_DIR};WENDLOW_DEPS_DIR=${WENDLOW_DEPS_DIR}")
endfunction()

# wendlow_gtest_register(BINARY TIMEOUT ENVIRONMENT): the tests of a GoogleTest BINARY for CTest,
# listed when ctest runs. Each test is a CTest test of its own (TIMEOUT seconds each), or with
# WENDLOW_CTEST_PER_SUITE each suite, run in one process (cmake/GTestSuites.cmake).
function(wendlow_gtest_register binary timeout environment)
  if(NOT WENDLOW_CTEST_PER_SUITE)
    gtest_discover_tests(${binary}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "${environment}")
    return()
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${binary}_suites_include.cmake")
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${binary}_suites_tests.cmake")
  # A suite holds many tests: it may take the time of several.
  math(EXPR suite_timeout "${timeout} * 3")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(TEST_EXECUTABLE [==[$<TARGET_FILE:${binary}>]==])
set(TEST_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(TEST_TIMEOUT ${suite_timeout})
set(TEST_ENVIRONMENT [==[${environment}]==])
set(CTEST_FILE [==[${ctest_file}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/GTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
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
  # A filter that no longer matches would pass with nothing run. The emulated run is the longest
  # test by far: a high cost starts it first, so it does not hold the end of a parallel run
  # alone (a fresh build folder has no measured costs to order by).
  set_tests_properties(${binary}_without_vnni PROPERTIES TIMEOUT 300 COST 10000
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
