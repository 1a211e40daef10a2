#pragma once

// The writer's temporary file on Windows: created beside the file it is to
// replace, removed unless moved into place, and removed too when a console
// control event ends the process while it exists; and the clean-up of those
// a killed run left.

#include <windows.h>

#include <optional>
#include <string>

#include "platform/file_replace.h"
#include "platform/windows/control_events.h"

namespace tianqi::platform::windows {

class TemporaryFile {
 public:
  // One attempt to create `path` (an extended path); see created().
  explicit TemporaryFile(const std::wstring& path);
  ~TemporaryFile() { remove(); }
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

  // One attempt to remove the file unless it was moved into place; returns
  // ERROR_SUCCESS or the error (another program may hold it).
  DWORD remove();

 private:
  std::wstring path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool gone_ = false;  // moved into place, or removed
  std::optional<RemovedOnControlEvent> removal_;
};

// Whether the file open as `file` (with READ_CONTROL) is owned by the user
// running the program, or by the owner the system gives that user's files.
bool owned_by_user(HANDLE file);

// Fills in the owner and the number of names of a file found beside the
// forecast, for WriterRules::is_own_leftover.
void look_closer(const std::wstring& path, FoundEntry& found);

// Removes the files in `directory` (an extended path) that a killed run of
// this user left (rules.is_own_leftover); nothing else. Failures are
// ignored: the next run tries again.
void remove_leftover_temporaries(const std::wstring& directory, const WriterRules& rules);

}  // namespace tianqi::platform::windows
