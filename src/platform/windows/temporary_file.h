#pragma once

// The writer's temporary file on Windows: created beside the file it is to
// replace, removed unless moved into place, and removed too when a console
// control event (Ctrl+C, Ctrl+Break, closing the window, logoff, shutdown)
// ends the process while it exists.

#include <windows.h>

#include <string>
#include <thread>

#include "platform/shared/write_rules.h"
#include "platform/windows_rules/retry_pauses.h"

namespace tianqi::platform::windows {

static_assert(kWindowsAccessDenied == ERROR_ACCESS_DENIED);
static_assert(kWindowsSharingViolation == ERROR_SHARING_VIOLATION);
static_assert(kWindowsLockViolation == ERROR_LOCK_VIOLATION);

// Runs `attempt` (returning ERROR_SUCCESS or an error) again after each of
// the retry pauses while another program holds the file
// (is_held_by_another_program); returns the last result.
template <typename Attempt>
DWORD retry_while_held(Attempt attempt) {
  DWORD error = attempt();
  for (const auto pause : retry_pauses()) {
    if (!is_held_by_another_program(error)) break;
    std::this_thread::sleep_for(pause);
    error = attempt();
  }
  return error;
}

class TemporaryFile {
 public:
  // Creates the file in `directory` (an extended path); see created().
  explicit TemporaryFile(const std::wstring& directory);
  ~TemporaryFile() { discard(); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // False when no file could be made; GetLastError() says why.
  bool created() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE handle() const { return handle_; }
  const std::wstring& path() const { return path_; }

  bool close_file();

  // One attempt to move the closed file over `target`, which it replaces;
  // returns ERROR_SUCCESS or the error. Not attempted once a control event
  // has removed the file.
  DWORD move_over(const std::wstring& target);

  // Removes the file unless it was moved into place, waiting out another
  // program that holds it as long as a move would.
  void discard();

 private:
  std::wstring path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool pending_ = false;  // registered with the control handler
};

// The console control handler: removes the temporary file that exists, then
// returns FALSE, so that Windows goes on to end the process as it would.
BOOL WINAPI remove_temporary_on_control_event(DWORD event);

// While it lives, a console control event waits for it to end before
// Windows goes on to end the process: a file written in place is neither the
// old forecast nor the new one until the writing is done.
class ControlEventsWait {
 public:
  ControlEventsWait();
  ~ControlEventsWait();
  ControlEventsWait(const ControlEventsWait&) = delete;
  ControlEventsWait& operator=(const ControlEventsWait&) = delete;
};

// The console control handler ControlEventsWait installs: waits, then
// returns FALSE.
BOOL WINAPI wait_for_writing_on_control_event(DWORD event);

// Removes the files in `directory` (an extended path) that a killed run of
// this user left (is_own_leftover); nothing else. Failures are ignored: the next run
// tries again.
void remove_leftover_temporaries(const std::wstring& directory);

}  // namespace tianqi::platform::windows
