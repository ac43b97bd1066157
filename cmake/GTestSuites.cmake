# Registers one CTest test per GoogleTest suite of a test binary: NAME.* runs the suite's tests
# in one process, with --gtest_filter=NAME.*. Read by ctest (the binary's include file, written by
# wendlow_gtest_suites in Wendlow.cmake), after the binary is built:
#
#   TEST_EXECUTABLE  the test binary
#   TEST_WORKING_DIR the folder it runs in
#   TEST_TIMEOUT     seconds a suite may take
#   TEST_ENVIRONMENT the ENVIRONMENT property, a list
#   CTEST_FILE       where the generated add_test lines are kept between runs
#
# A suite's COST is its number of tests, so a parallel run on a fresh build folder (which has no
# measured costs to order by) starts the big suites first instead of leaving one of them at the end.

if(NOT EXISTS "${TEST_EXECUTABLE}")
  get_filename_component(missing "${TEST_EXECUTABLE}" NAME)
  add_test("${missing}_NOT_BUILT" "${missing}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${CTEST_FILE}" OR "${TEST_EXECUTABLE}" IS_NEWER_THAN "${CTEST_FILE}")
  execute_process(
    COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${TEST_WORKING_DIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listing_result)
  if(NOT listing_result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${listing_result}):\n${listing}${listing_errors}")
  endif()

  # The listing: "Suite." lines, each followed by its "  Test" lines (a typed or parameterised
  # one carries a "  # TypeParam = ..." or "  # GetParam() = ..." comment).
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(count_${suite} 0)
    elseif(suite AND line MATCHES "^  [^ ]")
      math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
  endforeach()

  set(script "")
  foreach(suite IN LISTS suites)
    if(count_${suite} EQUAL 0)
      continue()
    endif()
    string(APPEND script
      "add_test([==[${suite}.*]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}.*]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
      " TIMEOUT ${TEST_TIMEOUT} COST ${count_${suite}}"
      " ENVIRONMENT [==[${TEST_ENVIRONMENT}]==])\n")
  endforeach()
  file(WRITE "${CTEST_FILE}" "${script}")
endif()
include("${CTEST_FILE}")
