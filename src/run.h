#pragma once

// The program's whole run, which the system's entry point starts
// (platform/*/entry_point.cpp).

#include <string_view>

namespace tianqi {

// Runs once from start to exit and returns the exit status, 0 or 1.
int run_program();

// After the run, on Windows: whether the console window should stay open
// until a key is pressed (console/window_at_exit.h says when), given the
// parent process's executable and whether standard input and output are the
// console. Where it should, the line that asks for a key is printed first.
bool asks_for_key_at_exit(std::string_view parent_program, bool input_is_console,
                          bool output_is_console);

}  // namespace tianqi
