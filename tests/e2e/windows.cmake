# The end-to-end suite for a cross build: the host's e2e_tests (built by the
# default preset) runs this build's tianqi.exe through the emulator. Its
# tests are listed when ctest runs (windows-tests.cmake.in), so the host
# binary may be built later.
set(TIANQI_HOST_E2E_TESTS ${CMAKE_SOURCE_DIR}/build/default/tests/e2e/e2e_tests
    CACHE FILEPATH "The host build's e2e_tests, which drives the Windows program")
include(${CMAKE_CURRENT_LIST_DIR}/slow_tests.cmake)
# configure_file fills in the paths and the slow cases; file(GENERATE) the
# program's path, known only when the build is generated.
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows-tests.cmake.in
               ${CMAKE_CURRENT_BINARY_DIR}/e2e_windows_tests.cmake.in @ONLY)
set(e2e_list_script ${CMAKE_CURRENT_BINARY_DIR}/e2e_windows_tests.cmake)
file(GENERATE OUTPUT ${e2e_list_script} INPUT ${CMAKE_CURRENT_BINARY_DIR}/e2e_windows_tests.cmake.in)
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${e2e_list_script})
