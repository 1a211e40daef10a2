/*
 * Measures a request against its total time and against silence or slowness while bytes arrive.
 * Every limit it hands out goes through wait, which cuts it to what is left of the total and
 * throws once nothing is. The received method also moves the start of the silence and of the
 * counting window; the current time is always passed in, so no clock is read here.
 */
#include "http/time_budget.h"

#include <algorithm>

#include "http/http.h"

namespace tianqi::http {
namespace {

using std::chrono::seconds;

}  // namespace

TimeBudget::Milliseconds TimeBudget::wait(Clock::time_point now, Milliseconds limit) const {
  // Rounded up, so that a last fraction of a millisecond still counts as 1 ms and not as spent.
  const auto left =
      std::chrono::ceil<Milliseconds>(seconds(total_timeout_seconds) - (now - start_));
  if (left <= Milliseconds::zero()) throw RequestError(out_of_time(), FailureKind::timed_out);
  return std::min(limit, left);
}

TimeBudget::Milliseconds TimeBudget::connect_wait(Clock::time_point now) const {
  return wait(now, seconds(connect_timeout_seconds));
}

TimeBudget::Milliseconds TimeBudget::transfer_wait(Clock::time_point now) const {
  return wait(now, seconds(stall_seconds));
}

TimeBudget::Milliseconds TimeBudget::left(Clock::time_point now) const {
  return wait(now, seconds(total_timeout_seconds));
}

void TimeBudget::received(std::size_t bytes, Clock::time_point now) {
  // Called only for its throw when the total is spent.
  wait(now, Milliseconds::zero());
  // Silence is counted from the last byte, whatever came before it.
  if (bytes > 0) {
    last_byte_ = now;
  } else if (now - last_byte_ >= seconds(stall_seconds)) {
    throw RequestError(stalled(), FailureKind::timed_out);
  }
  window_bytes_ += bytes;
  // The window closes at the first call after the stall period, so it can run longer than that
  // period.
  if (now - window_start_ >= seconds(stall_seconds)) {
    if (window_bytes_ < static_cast<std::size_t>(stall_seconds)) {
      throw RequestError(stalled(), FailureKind::timed_out);
    }
    window_start_ = now;
    window_bytes_ = 0;
  }
}

std::string TimeBudget::timed_out(Clock::time_point now) const {
  if (now - start_ >= seconds(total_timeout_seconds)) return out_of_time();
  return wait_timed_out();
}

}  // namespace tianqi::http
