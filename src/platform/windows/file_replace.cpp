// On Windows: a replaced file keeps its attributes (hidden, system,
// not-content-indexed), its creation time and its security descriptor (the
// access control list, and the owner where the user may set it). The old file
// must open for writing, as for any writer: a read-only file, or one whose
// access control list denies writing, is not replaced. It is written in place
// instead where it has more than one name (a hard link), so that every name
// sees the new forecast, and where the user may write it but not delete it or
// create a file beside it; a failure then leaves the old contents
// (platform/shared/in_place_write.h). Another program that holds the file (a
// virus scanner, the search indexer, a reader of the forecast) is waited out
// for about 5 s (platform/windows_rules/retry_pauses.h). Paths may be longer than
// MAX_PATH. A console control event removes the temporary file, and waits
// while a file is written in place.

#include "platform/file_replace.h"

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "platform/shared/failed_step.h"
#include "platform/shared/in_place_write.h"
#include "platform/shared/write_rules.h"
#include "platform/windows/error_message.h"
#include "platform/windows/long_path.h"
#include "platform/windows/temporary_file.h"
#include "platform/windows/wide.h"

namespace tianqi::platform {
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

// The old file's handle, written over through the shared steps.
class HandleInPlace : public InPlaceFile {
 public:
  explicit HandleInPlace(HANDLE file) : file_(file) {}

  unsigned long reserve(std::uint64_t size) override {
    LARGE_INTEGER current{};
    if (!GetFileSizeEx(file_, &current)) return GetLastError();
    // An allocation below the length would cut the file.
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart =
        std::max(static_cast<LONGLONG>(size), static_cast<LONGLONG>(current.QuadPart));
    if (SetFileInformationByHandle(file_, FileAllocationInfo, &allocation, sizeof allocation)) {
      return ERROR_SUCCESS;
    }
    const DWORD error = GetLastError();
    // A file system that cannot reserve: the write finds out, and is undone.
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
                   error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED
               ? ERROR_SUCCESS
               : error;
  }

  unsigned long write_at(std::uint64_t offset, std::string_view bytes,
                         std::uint64_t& written) override {
    written = 0;
    while (written < bytes.size()) {
      const std::uint64_t at = offset + written;
      OVERLAPPED position{};
      position.Offset = static_cast<DWORD>(at);
      position.OffsetHigh = static_cast<DWORD>(at >> 32);
      const DWORD chunk =
          static_cast<DWORD>(std::min<std::uint64_t>(bytes.size() - written, 1 << 20));
      DWORD done = 0;
      if (!WriteFile(file_, bytes.data() + written, chunk, &done, &position)) return GetLastError();
      written += done;
    }
    return ERROR_SUCCESS;
  }

  unsigned long set_length(std::uint64_t size) override {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetFileInformationByHandle(file_, FileEndOfFileInfo, &end, sizeof end) ? ERROR_SUCCESS
                                                                                  : GetLastError();
  }

  unsigned long flush() override {
    return FlushFileBuffers(file_) ? ERROR_SUCCESS : GetLastError();
  }

 private:
  HANDLE file_;
};

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the old file with `access`, waiting out another program that holds
// it; INVALID_HANDLE_VALUE with GetLastError() set on failure.
HANDLE open_old_file(const std::wstring& target, DWORD access) {
  HANDLE file = INVALID_HANDLE_VALUE;
  const DWORD error = windows::retry_while_held([&] {
    file = CreateFileW(target.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  });
  SetLastError(error);
  return file;
}

bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// The contents of the file open as `file`, read through another handle;
// none where the user may not read it.
std::optional<std::string> read_old_contents(const std::wstring& target, HANDLE file) {
  const HANDLE in = CreateFileW(target.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> contents;
  if (same_file(in, file)) {
    contents.emplace();
    char buffer[65536];
    for (DWORD read = 0;; contents->append(buffer, read)) {
      if (!ReadFile(in, buffer, sizeof buffer, &read, nullptr)) {
        contents.reset();
        break;
      }
      if (read == 0) break;
    }
  }
  CloseHandle(in);
  return contents;
}

// Writes over the old file through `file`, opened for writing; the old
// contents stay if a step fails.
void write_over(const std::string& path, const std::wstring& target, HANDLE file,
                std::string_view contents) {
  const std::optional<std::string> old = read_old_contents(target, file);
  InPlaceOutcome outcome;
  {
    const windows::ControlEventsWait events_wait;
    HandleInPlace in_place(file);
    outcome = write_in_place(in_place, old, contents);
  }
  const bool closed = CloseHandle(file);
  const DWORD close_error = GetLastError();
  if (!outcome.ok()) {
    throw std::runtime_error("cannot write " + path + ": " +
                             in_place_failure(outcome, [](unsigned long error) {
                               return windows::error_message(error);
                             }));
  }
  if (!closed) fail(path, "closing", close_error);
}

// The message of a failure to open or replace the old file.
std::string replacing_step(DWORD error, const char* step) {
  return is_held_by_another_program(error)
             ? "replacing the old file: it is in use by another program"
             : step;
}

}  // namespace

void replace_file(const std::string& path, std::string_view contents) {
  const std::wstring target = windows::extended_path(windows::to_wide(path));
  Kept kept;
  const bool replacing =
      GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &kept.data) != 0;
  WriteFacts facts;
  HANDLE old = INVALID_HANDLE_VALUE;
  if (replacing) {
    // Moving over them would succeed or fail by their kind; say so plainly instead.
    if (kept.data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      throw std::runtime_error("cannot write " + path + ": it is a directory");
    }
    if (kept.data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
      throw std::runtime_error("cannot write " + path + ": the file is read-only");
    }
    // Opening it for writing is the check a plain writer meets, which an
    // access control list may fail where a move would not; asking for
    // deletion too also finds a reader that would keep the move from
    // replacing it.
    old = open_old_file(target, FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | DELETE);
    if (old == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
      facts.may_remove = false;
      old = open_old_file(target, FILE_WRITE_DATA | FILE_READ_ATTRIBUTES);
    }
    if (old == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      fail(path, replacing_step(error, "opening for writing"), error);
    }
    facts.exists = true;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(old, &info)) facts.links = info.nNumberOfLinks;
    if (choose_write_way(facts) == WriteWay::in_place)
      return write_over(path, target, old, contents);
    read_security(target, kept);
  }

  const std::wstring directory = directory_of(target);
  windows::remove_leftover_temporaries(directory);
  TemporaryFile temporary(directory);
  if (!temporary.created()) {
    const DWORD error = GetLastError();
    // A folder the user may not write to, holding a file they may write.
    facts.temporary_refused = error == ERROR_ACCESS_DENIED;
    if (choose_write_way(facts) == WriteWay::in_place)
      return write_over(path, target, old, contents);
    if (old != INVALID_HANDLE_VALUE) CloseHandle(old);
    fail(path, "creating a temporary file", error);
  }
  // The move replaces only a file nobody has open, this program included.
  if (old != INVALID_HANDLE_VALUE) CloseHandle(old);

  Steps steps;
  if (replacing) steps.check_result(keep_security(temporary, kept), "keeping its permissions");
  if (steps.ok()) steps.check(write_all(temporary.handle(), contents), "writing");
  if (steps.ok()) steps.check(FlushFileBuffers(temporary.handle()), "flushing to disk");
  if (steps.ok() && replacing) {
    steps.check(keep_attributes_and_creation_time(temporary.handle(), kept.data),
                "keeping its attributes");
  }
  steps.check(temporary.close_file(), "closing");
  std::string step;
  if (steps.ok()) {
    const DWORD error = windows::retry_while_held([&] { return temporary.move_over(target); });
    step = replacing_step(error, "replacing the old file");
    steps.check_result(error, step.c_str());
  }
  if (!steps.ok()) fail(path, steps.step(), steps.error());
}

}  // namespace tianqi::platform
