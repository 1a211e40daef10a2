# The end-to-end cases that wait out one of the program's time limits by
# design, 10 to 20 s each, as a GoogleTest filter: the 20 s stall limit and the
# 10 s connect limit. They carry the CTest label "slow", so that a quick run
# can leave them out (ctest --preset default -LE slow). Measured: no other case
# takes more than 3 s.
set(TIANQI_E2E_SLOW_TESTS
    "Faults/FaultTest.*/never_answers_slow:Faults/FaultTest.*/proxy_never_answers")
