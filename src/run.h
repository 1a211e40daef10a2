#pragma once

// The program's whole run, which the system's entry point starts
// (platform/*/entry_point.cpp).

namespace tianqi {

// Runs once from start to exit and returns the exit status, 0 or 1.
int run_program();

}  // namespace tianqi
