#pragma once

// Waiting out whoever holds the file for now: another program that has it
// open (a virus scanner, the search indexer, a reader of the forecast), or
// another tianqi that is writing it. Each attempt either gets through or is
// held; the pauses between attempts grow, so a short hold costs little and
// a long one ends within the budget.

#include <chrono>
#include <functional>

#include "platform/file_replace.h"

namespace tianqi::file_replace {

using platform::SystemError;

// How long a file held open by another program is waited out, and how long
// another tianqi's writing is.
inline constexpr std::chrono::seconds held_file_budget{5};
inline constexpr std::chrono::seconds other_writer_budget{30};

struct HolderWait {
  std::function<SystemError()> attempt;
  std::function<bool(SystemError)> is_held;  // the attempt failed only because of a holder
  std::function<void(std::chrono::milliseconds)> pause;
  std::chrono::milliseconds budget;
};

// Runs the attempt until it is not held, or until the pauses between
// attempts have used up the budget; returns the last attempt's result.
SystemError wait_out_holder(const HolderWait& wait);

}  // namespace tianqi::file_replace
