#include "platform/posix/ending_signals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace tianqi::platform::posix {
namespace {

// An ending signal that comes while they are blocked waits, and arrives after.
TEST(SignalsBlockedTest, AnEndingSignalWaitsUntilTheBlockEnds) {
  static volatile sig_atomic_t arrived = 0;
  struct sigaction count {
  }, before{};
  count.sa_handler = [](int) { arrived = arrived + 1; };
  sigemptyset(&count.sa_mask);
  ASSERT_EQ(sigaction(SIGTERM, &count, &before), 0);
  {
    const posix::SignalsBlocked blocked;
    raise(SIGTERM);
    EXPECT_EQ(arrived, 0);
  }
  EXPECT_EQ(arrived, 1);
  sigaction(SIGTERM, &before, nullptr);
}

}  // namespace
}  // namespace tianqi::platform::posix
