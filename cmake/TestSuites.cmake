# Run at build time, after a test executable is linked: lists its GoogleTest suites and writes a
# CTest file that registers one test per suite, each running that suite's tests in one process.
#   -D TEST_EXECUTABLE=<path> -D TEST_PREFIX=<name> -D CTEST_FILE=<output> -D TEST_TIMEOUT=<s>
#   -D TEST_ENVIRONMENT=<k=v;...>
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${TEST_EXECUTABLE} --gtest_list_tests
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result
    TIMEOUT 120)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${errors}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
    # Suites start at the line's beginning and end with a dot; tests are indented below them.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
        string(APPEND content
            "add_test([==[${TEST_PREFIX}:${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
            "set_tests_properties([==[${TEST_PREFIX}:${suite}]==] PROPERTIES TIMEOUT ${TEST_TIMEOUT}"
            " ENVIRONMENT [==[${TEST_ENVIRONMENT}]==])\n")
    endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
