/*
 * Builds the list of waits between retries, capped singly and in total.
 */
#include "platform/windows_rules/retry_pauses.h"

#include <algorithm>

namespace tianqi::platform {

std::vector<std::chrono::milliseconds> retry_pauses() {
  using std::chrono::milliseconds;
  constexpr milliseconds kFirst{10}, kLongest{1000}, kBudget{5000};
  std::vector<milliseconds> pauses;
  milliseconds total{0};
  for (milliseconds pause = kFirst; total < kBudget; pause = std::min(pause * 2, kLongest)) {
    // Trims the last pause to the budget: 10 to 640 make 1270, three of 1000 make 4270, leaving
    // 730.
    pause = std::min(pause, kBudget - total);
    pauses.push_back(pause);
    total += pause;
  }
  return pauses;
}

}  // namespace tianqi::platform
