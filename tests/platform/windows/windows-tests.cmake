# What the Windows unit tests need besides themselves, and the checks of the
# built tianqi.exe.

# Holds a file open for the writer's tests; beside unit_tests.exe, which starts it.
enable_language(C)
add_executable(hold_file ${CMAKE_CURRENT_LIST_DIR}/hold_file.c)
target_link_options(hold_file PRIVATE -municode)
add_dependencies(unit_tests hold_file)

# The manifest and the version resource are in the program as built.
add_test(NAME resources.tianqi_exe
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-resources ${CMAKE_RC_COMPILER}
                 $<TARGET_FILE:tianqi> ${PROJECT_VERSION})
