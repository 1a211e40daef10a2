/*
 * Manages a temporary file from creation to its move over the target or its deletion, and clears
 * away those left by earlier runs. A TemporaryFile is created, written through its handle, closed
 * and then moved; its destructor removes whatever was not moved. Moving and deleting both go
 * through removal_, which coordinates them with the control handler. The clean-up scans a
 * directory, gathers facts about each candidate and leaves the verdict to WriterRules.
 */
#include "platform/windows/temporary_file.h"

// After windows.h, which it needs.
#include <aclapi.h>

#include <chrono>
#include <vector>

#include "platform/windows/wide.h"

namespace tianqi::platform::windows {
namespace {

// Whether `sid` is the user running the program, or the owner the system
// gives that user's new files (Administrators, for an elevated administrator).
bool is_users_own(PSID sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  bool own = false;
  for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
    DWORD size = 0;
    // The first call only reports the size needed. The SID returned by the second points into the
    // buffer, so it must be compared while the buffer lives.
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
  // The owner points into the descriptor, so the descriptor is freed only after the comparison.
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
  // Opens a reparse point itself rather than its target, and asks only for attributes, sharing
  // everything so as not to disturb other users of the file.
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  // Zero links means the count could not be read; an existing file has at least one.
  found.links = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info)
                    ? info.nNumberOfLinks
                    : 0;
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

TemporaryFile::TemporaryFile(const std::wstring& path) : path_(path) {
  // Delete sharing lets the control handler remove the file while it is open.
  handle_ = CreateFileW(path_.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC, FILE_SHARE_DELETE,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) return;
  // Registering the removal may change the thread's last error, so the value CreateFileW left is
  // put back for the caller.
  const DWORD error = GetLastError();
  removal_.emplace(path_);
  SetLastError(error);
}

bool TemporaryFile::close_file() {
  const HANDLE handle = handle_;
  // Cleared before closing, so that remove() cannot close the same handle again, even if
  // CloseHandle reports failure. From here created() is false.
  handle_ = INVALID_HANDLE_VALUE;
  return CloseHandle(handle);
}

DWORD TemporaryFile::move_over(const std::wstring& target) {
  // Dereferences removal_ unchecked, so the file must have been created and not yet successfully
  // removed.
  const DWORD error = removal_->unless_removed([&]() -> DWORD {
    return MoveFileExW(path_.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? ERROR_SUCCESS
               : GetLastError();
  });
  // After a failed move this stays false, so the caller can try again and remove() still deletes
  // the file.
  gone_ = error == ERROR_SUCCESS;
  return error;
}

DWORD TemporaryFile::remove() {
  if (handle_ != INVALID_HANDLE_VALUE) close_file();
  if (!removal_) return ERROR_SUCCESS;
  DWORD error = ERROR_SUCCESS;
  if (!gone_) {
    error = removal_->unless_removed([&]() -> DWORD {
      // A file that is already missing counts as removed.
      return DeleteFileW(path_.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS
                                                                                  : GetLastError();
    });
    // A control event removed it first.
    if (error == ERROR_OPERATION_ABORTED) error = ERROR_SUCCESS;
  }
  // Dropping the registration turns later calls, including the destructor's, into no-ops. After a
  // failure it stays, so the next call tries again.
  if (error == ERROR_SUCCESS) removal_.reset();
  return error;
}

void remove_leftover_temporaries(const std::wstring& directory, const WriterRules& rules) {
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileExW((directory + L"\\*").c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  FILETIME now_time;
  GetSystemTimeAsFileTime(&now_time);
  const auto ticks = [](const FILETIME& time) {  // 100 ns since 1601
    return (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  do {
    const std::string name = to_utf8(entry.cFileName);
    // The age is in whole seconds: a difference of 25,000,000 ticks gives 2. A write time in the
    // future gives zero or a negative age. Owner and links hold placeholders until look_closer()
    // fills them in.
    FoundEntry found{
        .name = name,
        .age = std::chrono::seconds((ticks(now_time) - ticks(entry.ftLastWriteTime)) / 10000000),
        .regular =
            (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                       FILE_ATTRIBUTE_DEVICE)) == 0,
        .owned_by_user = false,
        .links = 0,
    };
    // The cheap tests come first, sparing other files the security lookup and the open. The
    // entries "." and ".." drop out here as directories.
    if (!found.regular || !rules.is_temporary_name(found.name)) continue;
    const std::wstring path = directory + L"\\" + entry.cFileName;
    look_closer(path, found);
    if (rules.is_own_leftover(found)) DeleteFileW(path.c_str());
  } while (FindNextFileW(search, &entry));
  FindClose(search);
}

}  // namespace tianqi::platform::windows
