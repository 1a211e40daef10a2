/*
 * Repeats an attempt with doubling pauses; it runs at least once, even with no budget, and only
 * the pauses count as waiting.
 */
#include "file_replace/holder_wait.h"

#include <algorithm>

namespace tianqi::file_replace {

SystemError wait_out_holder(const HolderWait& wait) {
  using std::chrono::milliseconds;
  const milliseconds longest{1000};
  SystemError result = wait.attempt();
  milliseconds waited{0};
  for (milliseconds pause{10}; wait.is_held(result) && waited < wait.budget;
       pause = std::min(pause * 2, longest)) {
    // With a 5000 ms budget the pauses are 10, 20, 40 and so on to 640, three of 1000, then 730 to
    // end exactly on it.
    pause = std::min(pause, wait.budget - waited);
    wait.pause(pause);
    waited += pause;
    result = wait.attempt();
  }
  return result;
}

}  // namespace tianqi::file_replace
