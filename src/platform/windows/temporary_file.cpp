#include "platform/windows/temporary_file.h"

#include <chrono>
#include <random>
#include <thread>

#include "platform/shared/retry_pauses.h"
#include "platform/shared/temporary_name.h"
#include "platform/windows/wide.h"

namespace tianqi::windows {
namespace {

// The temporary file the control handler removes, shared with the handler's
// thread; the lock keeps a move and a removal from crossing.
SRWLOCK pending_lock = SRWLOCK_INIT;
std::wstring pending_temporary;
bool removed_by_event = false;

class PendingLock {
 public:
  PendingLock() { AcquireSRWLockExclusive(&pending_lock); }
  ~PendingLock() { ReleaseSRWLockExclusive(&pending_lock); }
  PendingLock(const PendingLock&) = delete;
  PendingLock& operator=(const PendingLock&) = delete;
};

// Runs `attempt` (returning ERROR_SUCCESS or an error) again after each pause
// while another program holds the file; returns the last result.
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

}  // namespace

bool is_held_by_another_program(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION;
}

TemporaryFile::TemporaryFile(const std::wstring& directory) {
  std::random_device entropy;
  std::mt19937_64 generator(entropy());
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = directory + L"\\" + to_wide(temporary_name(generator()));
    // Delete sharing lets the control handler remove the file while it is open.
    handle_ = CreateFileW(path_.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC,
                          FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (handle_ == INVALID_HANDLE_VALUE) return;
  const DWORD error = GetLastError();
  {
    const PendingLock lock;
    pending_temporary = path_;
    removed_by_event = false;
  }
  pending_ = true;
  SetConsoleCtrlHandler(remove_temporary_on_control_event, TRUE);
  SetLastError(error);
}

bool TemporaryFile::close_file() {
  const HANDLE handle = handle_;
  handle_ = INVALID_HANDLE_VALUE;
  return CloseHandle(handle);
}

DWORD TemporaryFile::move_over(const std::wstring& target) {
  const PendingLock lock;
  if (removed_by_event) return ERROR_OPERATION_ABORTED;
  if (!MoveFileExW(path_.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return GetLastError();
  }
  pending_temporary.clear();
  return ERROR_SUCCESS;
}

void TemporaryFile::discard() {
  if (handle_ != INVALID_HANDLE_VALUE) close_file();
  if (!pending_) return;
  pending_ = false;
  SetConsoleCtrlHandler(remove_temporary_on_control_event, FALSE);
  const PendingLock lock;
  if (!pending_temporary.empty()) {
    // A scanner may be looking at the new file; the move's wait applies.
    retry_while_held([this] {
      return DeleteFileW(path_.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS
                                                                                  : GetLastError();
    });
    pending_temporary.clear();
  }
}

BOOL WINAPI remove_temporary_on_control_event(DWORD) {
  const PendingLock lock;
  if (!pending_temporary.empty()) {
    DeleteFileW(pending_temporary.c_str());
    pending_temporary.clear();
    removed_by_event = true;
  }
  return FALSE;
}

void remove_leftover_temporaries(const std::wstring& directory) {
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileExW((directory + L"\\.tianqi-*.tmp").c_str(), FindExInfoBasic,
                                         &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  FILETIME now_time;
  GetSystemTimeAsFileTime(&now_time);
  const auto ticks = [](const FILETIME& time) {  // 100 ns since 1601
    return (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::chrono::seconds age((ticks(now_time) - ticks(entry.ftLastWriteTime)) / 10000000);
    if (is_leftover_temporary(to_utf8(entry.cFileName), age)) {
      DeleteFileW((directory + L"\\" + entry.cFileName).c_str());
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
}

}  // namespace tianqi::windows
