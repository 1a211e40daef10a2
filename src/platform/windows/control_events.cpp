/*
 * Two handlers, run by Windows on a thread of their own, meet the writer through state shared by
 * the whole file: one pending path under its lock, and a second lock whose being held is itself
 * the signal to wait. With a single pending path, only one RemovedOnControlEvent can be in use at
 * a time.
 */
#include "platform/windows/control_events.h"

namespace tianqi::platform::windows {
namespace {

// The file the control handler removes, shared with the handler's thread;
// the lock keeps a move and a removal from crossing.
SRWLOCK pending_lock = SRWLOCK_INIT;
std::wstring pending_removal;
bool removed_by_event = false;

class PendingLock {
 public:
  PendingLock() { AcquireSRWLockExclusive(&pending_lock); }
  ~PendingLock() { ReleaseSRWLockExclusive(&pending_lock); }
  PendingLock(const PendingLock&) = delete;
  PendingLock& operator=(const PendingLock&) = delete;
};

// Held exclusively while a file is written in place.
SRWLOCK writing_lock = SRWLOCK_INIT;

}  // namespace

RemovedOnControlEvent::RemovedOnControlEvent(const std::wstring& path) {
  {
    const PendingLock lock;
    // Set before the handler is installed, so its first event already finds the path.
    pending_removal = path;
    removed_by_event = false;
  }
  SetConsoleCtrlHandler(remove_temporary_on_control_event, TRUE);
}

RemovedOnControlEvent::~RemovedOnControlEvent() {
  SetConsoleCtrlHandler(remove_temporary_on_control_event, FALSE);
  const PendingLock lock;
  pending_removal.clear();
}

DWORD RemovedOnControlEvent::unless_removed(const std::function<DWORD()>& act) {
  // Held while `act` runs; SRW locks are not recursive, so `act` must not call unless_removed or
  // end this object.
  const PendingLock lock;
  if (removed_by_event) return ERROR_OPERATION_ABORTED;
  const DWORD error = act();
  if (error == ERROR_SUCCESS) pending_removal.clear();
  return error;
}

BOOL WINAPI remove_temporary_on_control_event(DWORD) {
  const PendingLock lock;
  if (!pending_removal.empty()) {
    DeleteFileW(pending_removal.c_str());
    pending_removal.clear();
    removed_by_event = true;
  }
  return FALSE;
}

ControlEventsWait::ControlEventsWait() {
  AcquireSRWLockExclusive(&writing_lock);
  SetConsoleCtrlHandler(wait_for_writing_on_control_event, TRUE);
}

ControlEventsWait::~ControlEventsWait() {
  // Released first, so that a handler already waiting can go on.
  ReleaseSRWLockExclusive(&writing_lock);
  SetConsoleCtrlHandler(wait_for_writing_on_control_event, FALSE);
}

BOOL WINAPI wait_for_writing_on_control_event(DWORD) {
  AcquireSRWLockShared(&writing_lock);
  ReleaseSRWLockShared(&writing_lock);
  return FALSE;
}

}  // namespace tianqi::platform::windows
