#include "http/time_budget.h"

#include <algorithm>

#include "http/http.h"

namespace tianqi::http {
namespace {

using std::chrono::seconds;

std::string out_of_time() {
  return "no complete answer within " + std::to_string(total_timeout_seconds) + " s";
}

}  // namespace

TimeBudget::Milliseconds TimeBudget::wait(Clock::time_point now, Milliseconds limit) const {
  const auto left =
      std::chrono::ceil<Milliseconds>(seconds(total_timeout_seconds) - (now - start_));
  if (left <= Milliseconds::zero()) throw RequestError(out_of_time());
  return std::min(limit, left);
}

TimeBudget::Milliseconds TimeBudget::connect_wait(Clock::time_point now) const {
  return wait(now, seconds(connect_timeout_seconds));
}

TimeBudget::Milliseconds TimeBudget::transfer_wait(Clock::time_point now) const {
  return wait(now, seconds(stall_seconds));
}

void TimeBudget::received(std::size_t bytes, Clock::time_point now) {
  wait(now, Milliseconds::zero());
  window_bytes_ += bytes;
  if (now - window_start_ >= seconds(stall_seconds)) {
    if (window_bytes_ < static_cast<std::size_t>(stall_seconds)) {
      throw RequestError("under 1 byte/s for " + std::to_string(stall_seconds) + " s");
    }
    window_start_ = now;
    window_bytes_ = 0;
  }
}

std::string TimeBudget::timed_out(Clock::time_point now) const {
  if (now - start_ >= seconds(total_timeout_seconds)) return out_of_time();
  return "timed out: nothing arrived for " + std::to_string(stall_seconds) +
         " s, or no connection within " + std::to_string(connect_timeout_seconds) + " s";
}

}  // namespace tianqi::http
