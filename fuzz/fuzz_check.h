#pragma once

// REQUIRE: a property every input must keep. A failed check names itself on
// standard error and aborts, so libFuzzer records the input as a finding.

#include <cstdio>
#include <cstdlib>

#define REQUIRE(condition)                                         \
  do {                                                             \
    if (!(condition)) {                                            \
      std::fprintf(stderr, "fuzz check failed: %s\n", #condition); \
      std::abort();                                                \
    }                                                              \
  } while (false)
