#pragma once

// One time budget for the whole request: every hop's resolve, connect, send
// and wait for an answer is counted against the total, and no single wait
// runs past its own limit or past what is left.

#include <chrono>
#include <cstddef>
#include <string>

namespace tianqi::http {

class TimeBudget {
 public:
  using Clock = std::chrono::steady_clock;
  using Milliseconds = std::chrono::milliseconds;

  explicit TimeBudget(Clock::time_point start)
      : start_(start), window_start_(start), last_byte_(start) {}

  // How long a connection may take to open at `now` (resolving its name
  // included); throws RequestError once the total is spent.
  Milliseconds connect_wait(Clock::time_point now) const;
  // How long any other wait (sending, the answer, the next bytes) may take.
  Milliseconds transfer_wait(Clock::time_point now) const;
  // How long the rest of the request may take; throws once the total is spent.
  Milliseconds left(Clock::time_point now) const;

  // Counts `bytes` received at `now` (none: a look at a quiet transfer);
  // throws RequestError when nothing arrived for the stall period since the
  // last byte, when under 1 byte per second arrived over the last stall
  // period, or when the total is spent.
  void received(std::size_t bytes, Clock::time_point now);

  // The failure of a wait that timed out at `now`, in the user's words.
  std::string timed_out(Clock::time_point now) const;

 private:
  Milliseconds wait(Clock::time_point now, Milliseconds limit) const;

  Clock::time_point start_;
  Clock::time_point window_start_;
  std::size_t window_bytes_ = 0;
  Clock::time_point last_byte_;
};

}  // namespace tianqi::http
