#include "http/time_budget.h"

#include <gtest/gtest.h>

#include <string>

#include "http/http.h"

namespace tianqi::http {
namespace {

using Clock = TimeBudget::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

const Clock::time_point kStart = Clock::time_point() + seconds(1000);

// Every stage of every hop draws on the one total: the waits shrink to what
// is left, whatever hop asks.
TEST(TimeBudgetTest, EachWaitIsItsLimitOrWhatIsLeft) {
  struct Case {
    milliseconds elapsed;
    milliseconds connect;
    milliseconds transfer;
  };
  const Case cases[] = {
      {seconds(0), seconds(10), seconds(20)},
      {seconds(95), seconds(10), seconds(20)},
      {seconds(105), seconds(10), seconds(15)},
      {seconds(115), seconds(5), seconds(5)},
      {milliseconds(119'999), milliseconds(1), milliseconds(1)},
      {milliseconds(119'999) + milliseconds(1) / 2, milliseconds(1), milliseconds(1)},
  };
  const TimeBudget budget(kStart);
  for (const Case& c : cases) {
    EXPECT_EQ(budget.connect_wait(kStart + c.elapsed), c.connect) << c.elapsed.count();
    EXPECT_EQ(budget.transfer_wait(kStart + c.elapsed), c.transfer) << c.elapsed.count();
  }
}

TEST(TimeBudgetTest, NothingIsLeftAfterTheTotal) {
  const TimeBudget budget(kStart);
  for (const auto elapsed : {seconds(120), seconds(160)}) {
    for (const auto& wait : {&TimeBudget::connect_wait, &TimeBudget::transfer_wait}) {
      try {
        (budget.*wait)(kStart + elapsed);
        ADD_FAILURE() << elapsed.count() << " s: no exception";
      } catch (const RequestError& error) {
        EXPECT_EQ(std::string(error.what()), "no complete answer within 120 s");
        EXPECT_EQ(error.kind(), FailureKind::timed_out);
      }
    }
  }
  EXPECT_EQ(budget.timed_out(kStart + seconds(120)), "no complete answer within 120 s");
  EXPECT_EQ(budget.timed_out(kStart + seconds(30)),
            "timed out: nothing arrived for 20 s, or no connection within 10 s");
}

// Under 1 byte per second over a stall period ends the transfer.
TEST(TimeBudgetTest, ReceivingTooSlowlyFails) {
  struct Case {
    const char* name;
    std::vector<std::pair<seconds, std::size_t>> arrivals;  // (elapsed, bytes)
    bool fails;
  };
  const Case cases[] = {
      {"steady", {{seconds(5), 100}, {seconds(20), 100}, {seconds(40), 100}}, false},
      {"19 bytes in 20 s", {{seconds(1), 19}, {seconds(20), 0}}, true},
      {"20 bytes in 20 s", {{seconds(1), 19}, {seconds(20), 1}}, false},
      {"fast, then a trickle", {{seconds(1), 1000}, {seconds(20), 1}, {seconds(40), 10}}, true},
      {"past the total", {{seconds(60), 1000}, {seconds(100), 1000}, {seconds(121), 1000}}, true},
      // Silence counts from the last byte, not from the start of a window.
      {"fast, then silent for 20 s",
       {{seconds(1), 1000}, {seconds(15), 0}, {seconds(21), 0}},
       true},
      {"fast, then silent for 19 s",
       {{seconds(1), 1000}, {seconds(15), 0}, {seconds(20), 0}},
       false},
      {"silent from the start", {{seconds(10), 0}, {seconds(20), 0}}, true},
  };
  for (const Case& c : cases) {
    TimeBudget budget(kStart);
    bool failed = false;
    try {
      for (const auto& [elapsed, bytes] : c.arrivals) budget.received(bytes, kStart + elapsed);
    } catch (const RequestError& error) {
      failed = true;
      EXPECT_EQ(error.kind(), FailureKind::timed_out) << c.name;
    }
    EXPECT_EQ(failed, c.fails) << c.name;
  }
}

}  // namespace
}  // namespace tianqi::http
