# The end-to-end cases that wait out one of the program's time limits, 10 to
# 20 s each, as GoogleTest filters. They carry the CTest label "slow", so that
# a quick run can leave them out (ctest --preset default -LE slow).

# By design on every system: the 20 s stall limit (a silent or trickling
# site) and the 10 s connect limit.
set(e2e_slow_patterns
    Faults/FaultTest.*/never_answers_slow
    Faults/FaultTest.*/proxy_never_answers
    Faults/FaultTest.*/trickle_*
    Faults/FaultTest.*/tls_handshake_never_answered_slow)
list(JOIN e2e_slow_patterns ":" TIANQI_E2E_SLOW_TESTS)

# Only for the Windows program under Wine, whose WinHTTP waits after the
# proxy refuses its CONNECT until the 10 s connect limit cuts the hop; on
# Linux these take milliseconds.
set(e2e_slow_under_wine_patterns
    Variables/HttpsHopTest.*/https_proxy
    Variables/HttpsHopTest.*/upper_case_https_proxy
    Variables/HttpsHopTest.*/all_proxy)
list(JOIN e2e_slow_under_wine_patterns ":" TIANQI_E2E_SLOW_UNDER_WINE)
