#include "platform/windows/temporary_file.h"

// After windows.h, which it needs.
#include <aclapi.h>

#include <chrono>
#include <random>
#include <vector>

#include "platform/shared/holder_wait.h"
#include "platform/shared/temporary_name.h"
#include "platform/windows/wide.h"

namespace tianqi::platform::windows {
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

// Held exclusively while a file is written in place.
SRWLOCK writing_lock = SRWLOCK_INIT;

// Whether `sid` is the user running the program, or the owner the system
// gives that user's new files (Administrators, for an elevated administrator).
bool is_users_own(PSID sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  bool own = false;
  for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size)) continue;
    const PSID user = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                        : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
    own = own || EqualSid(sid, user);
  }
  CloseHandle(token);
  return own;
}

}  // namespace

bool owned_by_user(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const bool own = GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                   nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
                   owner != nullptr && is_users_own(owner);
  LocalFree(descriptor);
  return own;
}

void look_closer(const std::wstring& path, FoundEntry& found) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  found.owned_by_user =
      GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
      owner != nullptr && is_users_own(owner);
  LocalFree(descriptor);
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  found.links = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info)
                    ? info.nNumberOfLinks
                    : 0;
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

ControlEventsWait::ControlEventsWait() {
  AcquireSRWLockExclusive(&writing_lock);
  SetConsoleCtrlHandler(wait_for_writing_on_control_event, TRUE);
}

ControlEventsWait::~ControlEventsWait() {
  ReleaseSRWLockExclusive(&writing_lock);
  SetConsoleCtrlHandler(wait_for_writing_on_control_event, FALSE);
}

BOOL WINAPI wait_for_writing_on_control_event(DWORD) {
  AcquireSRWLockShared(&writing_lock);
  ReleaseSRWLockShared(&writing_lock);
  return FALSE;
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
    wait_out_holder({
        .attempt = [this]() -> SystemError {
          return DeleteFileW(path_.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND
                     ? ERROR_SUCCESS
                     : GetLastError();
        },
        .is_held =
            [](SystemError error) {
              return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
            },
        .pause =
            [](std::chrono::milliseconds length) { Sleep(static_cast<DWORD>(length.count())); },
        .budget = held_file_budget,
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
    const std::string name = to_utf8(entry.cFileName);
    FoundEntry found{
        .name = name,
        .age = std::chrono::seconds((ticks(now_time) - ticks(entry.ftLastWriteTime)) / 10000000),
        .regular =
            (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                       FILE_ATTRIBUTE_DEVICE)) == 0,
        .owned_by_user = false,
        .links = 0,
    };
    if (!found.regular || !is_leftover_temporary(found.name, found.age)) continue;
    const std::wstring path = directory + L"\\" + entry.cFileName;
    look_closer(path, found);
    if (is_own_leftover(found)) DeleteFileW(path.c_str());
  } while (FindNextFileW(search, &entry));
  FindClose(search);
}

}  // namespace tianqi::platform::windows
