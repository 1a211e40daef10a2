#include "platform/windows/control_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace tianqi::platform::windows {
namespace {

// A console control event that comes while a file is written in place waits
// until the writing is done, then lets Windows end the process. Wine sends no
// such event to a process without a console: the handler is called directly.
TEST(ControlEventsWaitTest, AControlEventWaitsForTheWritingToEnd) {
  std::future<BOOL> handled;
  {
    const ControlEventsWait writing;
    handled = std::async(std::launch::async,
                         [] { return wait_for_writing_on_control_event(CTRL_CLOSE_EVENT); });
    EXPECT_EQ(handled.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  }
  EXPECT_FALSE(handled.get());
}

}  // namespace
}  // namespace tianqi::platform::windows
