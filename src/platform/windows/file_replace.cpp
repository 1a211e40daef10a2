// On Windows: a replaced file keeps its attributes (hidden, system,
// not-content-indexed), its creation time and its security descriptor (the
// access control list, and the owner where the user may set it); a read-only
// file is not replaced. Another program that holds the file (a virus
// scanner, the search indexer, a reader of the forecast) is waited out for
// about 5 s (platform/shared/retry_pauses.h). Paths may be longer than
// MAX_PATH. A console control event removes the temporary file.

#include "platform/file_replace.h"

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "platform/shared/failed_step.h"
#include "platform/shared/retry_pauses.h"
#include "platform/windows/error_message.h"
#include "platform/windows/long_path.h"
#include "platform/windows/temporary_file.h"
#include "platform/windows/wide.h"

namespace tianqi {
namespace {

using windows::TemporaryFile;

DWORD last_error() { return GetLastError(); }
using Steps = FirstFailedStep<DWORD, last_error>;

// The attributes a replaced file keeps. Archive is not among them: a new
// forecast is a change a backup should pick up, so the file gets it as
// every written file does.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

[[noreturn]] void fail(const std::string& path, const std::string& what, DWORD error) {
  throw std::runtime_error("cannot write " + path + ": " + what + ": " +
                           windows::error_message(error));
}

std::wstring directory_of(const std::wstring& path) {
  return path.substr(0, path.find_last_of(L'\\'));
}

bool write_all(HANDLE file, std::string_view contents) {
  while (!contents.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(contents.size(), 1 << 20));
    DWORD written = 0;
    if (!WriteFile(file, contents.data(), chunk, &written, nullptr)) return false;
    contents.remove_prefix(written);
  }
  return true;
}

// What the old file had that the new one is to keep.
struct Kept {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  bool dacl_protected = false;  // not inheriting from the folder
  Kept() = default;
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;
  ~Kept() { LocalFree(descriptor); }
};

// The access control list, or ERROR_SUCCESS when the old file's cannot be
// read (the file system has none, or the user may not read it): the new
// file then has its folder's, as a new file would.
DWORD read_security(const std::wstring& target, Kept& kept) {
  const DWORD error = GetNamedSecurityInfoW(
      target.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
      &kept.owner, nullptr, &kept.dacl, nullptr, &kept.descriptor);
  if (error != ERROR_SUCCESS) {
    kept.descriptor = nullptr;
    kept.dacl = nullptr;
    return error;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (GetSecurityDescriptorControl(kept.descriptor, &control, &revision)) {
    kept.dacl_protected = (control & SE_DACL_PROTECTED) != 0;
  }
  return ERROR_SUCCESS;
}

// Puts the old file's access control list on the new one (its inherited
// entries come again from the folder), and its owner where the user may give
// files away; returns ERROR_SUCCESS or the error of the list.
DWORD keep_security(TemporaryFile& temporary, const Kept& kept) {
  if (kept.dacl == nullptr) return ERROR_SUCCESS;
  const SECURITY_INFORMATION inheritance = kept.dacl_protected
                                               ? PROTECTED_DACL_SECURITY_INFORMATION
                                               : UNPROTECTED_DACL_SECURITY_INFORMATION;
  const DWORD error =
      SetSecurityInfo(temporary.handle(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | inheritance,
                      nullptr, nullptr, kept.dacl, nullptr);
  if (error != ERROR_SUCCESS) return error;
  // Only with the right to restore files may a user set another owner; an
  // old file of the user's own needs nothing.
  SetNamedSecurityInfoW(const_cast<wchar_t*>(temporary.path().c_str()), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION, kept.owner, nullptr, nullptr, nullptr);
  return ERROR_SUCCESS;
}

bool keep_attributes_and_creation_time(HANDLE file, const WIN32_FILE_ATTRIBUTE_DATA& old) {
  FILE_BASIC_INFO basic{};
  basic.CreationTime.LowPart = old.ftCreationTime.dwLowDateTime;
  basic.CreationTime.HighPart = static_cast<LONG>(old.ftCreationTime.dwHighDateTime);
  basic.FileAttributes = (old.dwFileAttributes & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
}

}  // namespace

void replace_file(const std::string& path, std::string_view contents) {
  const std::wstring target = windows::extended_path(windows::to_wide(path));
  Kept kept;
  const bool replacing =
      GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &kept.data) != 0;
  if (replacing) {
    // Moving over them would succeed or fail by their kind; say so plainly instead.
    if (kept.data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      throw std::runtime_error("cannot write " + path + ": it is a directory");
    }
    if (kept.data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
      throw std::runtime_error("cannot write " + path + ": the file is read-only");
    }
    read_security(target, kept);
  }

  const std::wstring directory = directory_of(target);
  windows::remove_leftover_temporaries(directory);
  TemporaryFile temporary(directory);
  if (!temporary.created()) fail(path, "creating a temporary file", GetLastError());

  Steps steps;
  if (replacing) steps.check_result(keep_security(temporary, kept), "keeping its permissions");
  if (steps.ok()) steps.check(write_all(temporary.handle(), contents), "writing");
  if (steps.ok()) steps.check(FlushFileBuffers(temporary.handle()), "flushing to disk");
  if (steps.ok() && replacing) {
    steps.check(keep_attributes_and_creation_time(temporary.handle(), kept.data),
                "keeping its attributes");
  }
  steps.check(temporary.close_file(), "closing");
  if (steps.ok()) {
    DWORD error = temporary.move_over(target);
    for (const auto pause : retry_pauses()) {
      if (!windows::is_held_by_another_program(error)) break;
      std::this_thread::sleep_for(pause);
      error = temporary.move_over(target);
    }
    steps.check_result(error, windows::is_held_by_another_program(error)
                                  ? "replacing the old file: it is in use by another program"
                                  : "replacing the old file");
  }
  if (!steps.ok()) fail(path, steps.step(), steps.error());
}

}  // namespace tianqi
