#include "platform/windows_rules/retry_pauses.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tianqi::platform {
namespace {

using std::chrono::milliseconds;

TEST(RetryPausesTest, GrowFromShortToAtMostASecondForFiveSecondsInAll) {
  const std::vector<milliseconds> pauses = retry_pauses();
  ASSERT_FALSE(pauses.empty());
  EXPECT_EQ(pauses.front(), milliseconds(10));
  EXPECT_EQ(std::accumulate(pauses.begin(), pauses.end(), milliseconds(0)), milliseconds(5000));
  // Doubling while short, so a moment's hold costs little; no pause over a second.
  EXPECT_EQ(pauses[1], milliseconds(20));
  EXPECT_EQ(pauses[2], milliseconds(40));
  for (size_t i = 1; i + 1 < pauses.size(); ++i) {
    EXPECT_LE(pauses[i - 1], pauses[i]) << i;
    EXPECT_LE(pauses[i], milliseconds(1000)) << i;
  }
}

}  // namespace
}  // namespace tianqi::platform
