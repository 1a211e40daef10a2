#pragma once

// The writer's temporary file on Windows: created beside the file it is to
// replace, removed unless moved into place, and removed too when a console
// control event (Ctrl+C, Ctrl+Break, closing the window, logoff, shutdown)
// ends the process while it exists.

#include <windows.h>

#include <string>

#include "platform/shared/temporary_name.h"

namespace tianqi::platform::windows {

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

// Whether the file open as `file` (with READ_CONTROL) is owned by the user
// running the program, or by the owner the system gives that user's files.
bool owned_by_user(HANDLE file);

// Fills in the owner and the number of names of a file found beside the
// forecast, for is_own_leftover().
void look_closer(const std::wstring& path, FoundEntry& found);

// Removes the files in `directory` (an extended path) that a killed run of
// this user left (is_own_leftover); nothing else. Failures are ignored: the next run
// tries again.
void remove_leftover_temporaries(const std::wstring& directory);

}  // namespace tianqi::platform::windows
