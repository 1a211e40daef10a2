#pragma once

// How long the writer waits out another program that holds the file: a
// virus scanner, the search indexer, a sync client or a reader of the
// forecast keeps it open for moments.

#include <chrono>
#include <vector>

namespace tianqi::platform {

// The pauses before each retry: doubling from 10 ms up to 1 s each, about
// 5 s in all, so a short hold costs little and a long one ends the run.
std::vector<std::chrono::milliseconds> retry_pauses();

}  // namespace tianqi::platform
