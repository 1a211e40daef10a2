# Read by ctest after the slow cases are listed (a TEST_INCLUDE_FILES script):
# gives them the label "slow" beside "e2e". The listing's PROPERTIES cannot
# carry a second label, as it splits a list into separate words.
if(e2e_slow_tests)
  set_tests_properties(${e2e_slow_tests} PROPERTIES LABELS "e2e;slow")
endif()
