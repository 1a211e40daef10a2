#pragma once

// Console control events (Ctrl+C, Ctrl+Break, closing the window, logoff,
// shutdown) as the writer meets them: made to remove the temporary file
// before they end the process, or kept waiting while a file is neither old
// nor new.

#include <windows.h>

#include <functional>
#include <string>

namespace tianqi::platform::windows {

// While it lives, a console control event removes the file `path` before
// Windows goes on to end the process.
class RemovedOnControlEvent {
 public:
  explicit RemovedOnControlEvent(const std::wstring& path);
  ~RemovedOnControlEvent();
  RemovedOnControlEvent(const RemovedOnControlEvent&) = delete;
  RemovedOnControlEvent& operator=(const RemovedOnControlEvent&) = delete;

  // Runs `act` (a move or a removal of the file), which a control event
  // waits for; ERROR_OPERATION_ABORTED, without running it, where an event
  // has removed the file already. Once `act` succeeds the file is no longer
  // removed by an event.
  DWORD unless_removed(const std::function<DWORD()>& act);
};

// The console control handler RemovedOnControlEvent installs: removes the
// file, then returns FALSE, so that Windows goes on to end the process.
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

}  // namespace tianqi::platform::windows
