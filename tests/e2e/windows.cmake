# The end-to-end suite for a cross build: the host's e2e_tests (built by the
# default preset) runs this build's tianqi.exe through the emulator. Its
# tests are listed when ctest runs, so the host binary may be built later.
set(TIANQI_HOST_E2E_TESTS ${CMAKE_SOURCE_DIR}/build/default/tests/e2e/e2e_tests
    CACHE FILEPATH "The host build's e2e_tests, which drives the Windows program")
set(e2e_list_script ${CMAKE_CURRENT_BINARY_DIR}/e2e_windows_tests.cmake)
file(GENERATE OUTPUT ${e2e_list_script} CONTENT "
set(e2e_tests [[${TIANQI_HOST_E2E_TESTS}]])
if(NOT EXISTS \"\${e2e_tests}\")
  add_test(e2e_tests_missing [[${CMAKE_COMMAND}]] -E echo
           \"build the default preset first: \${e2e_tests} is missing\")
  set_tests_properties(e2e_tests_missing PROPERTIES WILL_FAIL TRUE)
  return()
endif()
execute_process(COMMAND \"\${e2e_tests}\" --gtest_list_tests OUTPUT_VARIABLE listing
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR \"\${e2e_tests} --gtest_list_tests failed\")
endif()
string(REPLACE \"\\n\" \";\" lines \"\${listing}\")
foreach(line IN LISTS lines)
  if(line MATCHES \"^([^ #][^ ]*)\\\\.\")
    set(suite \"\${CMAKE_MATCH_1}\")
  elseif(line MATCHES \"^  ([^ ]+)\")
    set(name \"\${suite}.\${CMAKE_MATCH_1}\")
    add_test(\"e2e.\${name}\" \"\${e2e_tests}\" \"--gtest_filter=\${name}\")
    set_tests_properties(\"e2e.\${name}\" PROPERTIES TIMEOUT 180 LABELS e2e
      SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\"
      ENVIRONMENT \"TIANQI_E2E_PROGRAM=$<TARGET_FILE:tianqi>;TIANQI_E2E_LAUNCHER=${CMAKE_SOURCE_DIR}/cmake/wine-run ${CMAKE_BINARY_DIR}/wine-prefix;TIANQI_E2E_SYSTEM=windows\")
  endif()
endforeach()
")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${e2e_list_script})
