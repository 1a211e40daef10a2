/*
 * Blocks the ending signals for a scope, or has them unlink one file before they end the process.
 * The path sits in a single static buffer the handler reads, so only one RemovedOnEndingSignal may
 * live at a time.
 */
#include "platform/posix/ending_signals.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>

namespace tianqi::platform::posix {
namespace {

// The state the signal handler reads, fixed before the handler is installed.
char pending_removal[PATH_MAX];

extern "C" void remove_file_and_end(int signal_number) {
  unlink(pending_removal);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  // With the default action back in place, the signal raised next ends the process instead of
  // running this handler again.
  sigaction(signal_number, &fallback, nullptr);
  // Still blocked inside the handler: delivered, with the default action, on return.
  raise(signal_number);
}

}  // namespace

SignalsBlocked::SignalsBlocked(std::span<const int> signals) {
  sigset_t ending;
  sigemptyset(&ending);
  for (int s : signals) sigaddset(&ending, s);
  sigprocmask(SIG_BLOCK, &ending, &before_);
}

SignalsBlocked::~SignalsBlocked() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

bool RemovedOnEndingSignal::fits(const std::string& path) {
  // Strictly less, as the terminating null needs a byte too.
  return path.size() < sizeof pending_removal;
}

RemovedOnEndingSignal::RemovedOnEndingSignal(const std::string& path) {
  std::memcpy(pending_removal, path.c_str(), path.size() + 1);
  struct sigaction action {};
  action.sa_handler = remove_file_and_end;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], nullptr, &previous_[i]);
    if (previous_[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &action, nullptr);
  }
}

RemovedOnEndingSignal::~RemovedOnEndingSignal() {
  // Signals wait until every previous action is back; one that came meanwhile then meets that
  // action, and the file stays.
  const SignalsBlocked blocked(kEndingSignals);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &previous_[i], nullptr);
  }
}

}  // namespace tianqi::platform::posix
