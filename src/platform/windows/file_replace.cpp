// On Windows: a replaced file keeps its attributes (hidden, system,
// not-content-indexed), its creation time and its security descriptor (the
// access control list, and the owner where the user may set it). The old file
// must open for writing, as for any writer: a read-only file, or one whose
// access control list denies writing, is not replaced. It is written in place
// instead where it has more than one name (a hard link), so that every name
// sees the new forecast, and where the user may write it but not delete it or
// create a file beside it; a failure then leaves the old contents
// (file_replace/in_place_write.h). Another program that holds the file (a
// virus scanner, the search indexer, a reader of the forecast) is waited out
// for about 5 s (file_replace/holder_wait.h). The writers' lock is a file
// beside it that nobody else may open and that goes when it is closed, even
// by a killed run (the old file's last byte range where the folder takes no
// new file). Paths may be longer than MAX_PATH. A console control event
// removes the temporary file, and waits while a copy beside a file written
// in place is in use.
// The order of the steps is file_replace/replace_sequence.h.

#include "platform/file_replace.h"

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <optional>

#include "platform/windows/control_events.h"
#include "platform/windows/error_message.h"
#include "platform/windows/long_path.h"
#include "platform/windows/temporary_file.h"
#include "platform/windows/wide.h"

namespace tianqi::platform {
namespace {

using windows::TemporaryFile;

// The attributes a replaced file keeps. Archive is not among them: a new
// forecast is a change a backup should pick up, so the file gets it as
// every written file does.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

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
  explicit HandleInPlace(const HANDLE& file) : file_(file) {}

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
  const HANDLE& file_;
};

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// The contents of the file open as `file`, read through another handle;
// none where the user may not read it, or where there is more than a file
// written in place may hold.
std::optional<std::string> read_contents(const std::wstring& path, HANDLE file,
                                         std::uint64_t limit) {
  const HANDLE in = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (in == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> contents;
  if (same_file(in, file)) {
    contents = read_whole(
        [in](char* buffer, std::size_t size) -> std::int64_t {
          DWORD read = 0;
          const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
          return ReadFile(in, buffer, chunk, &read, nullptr) ? read : -1;
        },
        limit);
  }
  CloseHandle(in);
  return contents;
}

std::optional<FileIdentity> identity_of(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
  const auto join = [](DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
  };
  return FileIdentity{
      .device = info.dwVolumeSerialNumber,
      .index = join(info.nFileIndexHigh, info.nFileIndexLow),
      .size = join(info.nFileSizeHigh, info.nFileSizeLow),
      .modified = static_cast<std::int64_t>(
          join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)),
  };
}

constexpr DWORD kNotRegular =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

std::string folder_of(const std::string& path) {
  const auto separator = path.find_last_of("/\\");
  return separator == std::string::npos ? "" : path.substr(0, separator + 1);
}

// Writes all of `bytes` to `file` and flushes it; ERROR_SUCCESS or the error.
DWORD write_and_flush(HANDLE file, std::string_view bytes) {
  return write_all(file, bytes) && FlushFileBuffers(file) ? ERROR_SUCCESS : GetLastError();
}

class WindowsSteps : public ReplaceSteps {
 public:
  explicit WindowsSteps(const std::string& path)
      : path_(path),
        target_(windows::extended_path(windows::to_wide(path))),
        directory_(directory_of(target_)),
        name_(windows::to_utf8(target_.substr(target_.find_last_of(L'\\') + 1))) {}
  ~WindowsSteps() override {
    temporary_.reset();
    close_copy();
    close_old();
    if (lock_ != INVALID_HANDLE_VALUE) CloseHandle(lock_);
  }

  System system() const override { return System::windows; }
  std::string describe(SystemError error) const override {
    return windows::error_message(static_cast<DWORD>(error));
  }
  ErrorKind kind(SystemError error) const override {
    switch (error) {
      case ERROR_SHARING_VIOLATION:
      case ERROR_LOCK_VIOLATION:
        return ErrorKind::held;
      case ERROR_FILE_EXISTS:
      case ERROR_ALREADY_EXISTS:
        return ErrorKind::exists;
      case ERROR_ACCESS_DENIED:
        return ErrorKind::refused;
      case ERROR_NOT_SUPPORTED:
      case ERROR_INVALID_FUNCTION:
        return ErrorKind::unsupported;
      default:
        return ErrorKind::other;
    }
  }
  void pause(std::chrono::milliseconds length) override {
    Sleep(static_cast<DWORD>(length.count()));
  }

  // The copy's name is shown beside the path as the user gave it.
  std::optional<StepFailure> begin(const WriterRules& rules) override {
    rules_ = &rules;
    copy_ = directory_ + L"\\" + windows::to_wide(rules.copy_name(name_));
    copy_shown_ = folder_of(path_) + rules.copy_name(name_);
    return std::nullopt;
  }

  SystemError try_lock(LockTarget target) override {
    if (target == LockTarget::old_file) {
      // The last byte a file can have: locking it keeps no reader out.
      OVERLAPPED last{};
      last.Offset = 0xFFFFFFFE;
      last.OffsetHigh = 0x7FFFFFFF;
      return LockFileEx(old_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &last)
                 ? ERROR_SUCCESS
                 : GetLastError();
    }
    // Shared with nobody, and gone when the last handle closes.
    lock_ = CreateFileW(
        (directory_ + L"\\" + windows::to_wide(rules_->lock_file_name)).c_str(),
        GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    return lock_ == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  }

  FoundFile look() override {
    FoundFile found;
    found.exists = GetFileAttributesExW(target_.c_str(), GetFileExInfoStandard, &kept_.data) != 0;
    if (!found.exists) return found;
    found.directory = (kept_.data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    found.read_only = (kept_.data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return found;
  }

  // Opening it for writing is the check a plain writer meets, which an
  // access control list may fail where a move would not; asking for
  // deletion too also finds a reader that would keep the move from
  // replacing it.
  SystemError open_old(WriteFacts& facts) override {
    old_ = open(FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | DELETE);
    if (old_ == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
      facts.may_remove = false;
      old_ = open(FILE_WRITE_DATA | FILE_READ_ATTRIBUTES);
    }
    if (old_ == INVALID_HANDLE_VALUE) return GetLastError();
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(old_, &info)) facts.links = info.nNumberOfLinks;
    return ERROR_SUCCESS;
  }

  SystemError close_old() override {
    if (old_ == INVALID_HANDLE_VALUE) return ERROR_SUCCESS;
    const HANDLE file = old_;
    old_ = INVALID_HANDLE_VALUE;
    return CloseHandle(file) ? ERROR_SUCCESS : GetLastError();
  }

  std::optional<FileIdentity> old_identity() override { return identity_of(old_); }
  std::optional<std::string> read_old(std::uint64_t limit) override {
    return read_contents(target_, old_, limit);
  }
  InPlaceFile& old_file() override { return in_place_; }

  SystemError write_stream(std::string_view contents) override {
    return write_all(old_, contents) ? ERROR_SUCCESS : GetLastError();
  }

  void hold_ending_signals(bool hold) override {
    if (hold) {
      events_wait_.emplace();
    } else {
      events_wait_.reset();
    }
  }

  std::string copy_path() const override { return copy_shown_; }

  // Wine shows a Unix link as the file it leads to, so no one of these
  // facts is trusted alone: the header must be this program's too.
  FoundCopy find_copy() override {
    FoundCopy copy;
    WIN32_FILE_ATTRIBUTE_DATA named{};
    if (!GetFileAttributesExW(copy_.c_str(), GetFileExInfoStandard, &named)) {
      const DWORD error = GetLastError();
      copy.exists = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
      return copy;
    }
    copy.exists = true;
    copy.facts.link = (named.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (named.dwFileAttributes & kNotRegular) return copy;
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    copy_file_ = CreateFileW(copy_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL,
                             kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (copy_file_ == INVALID_HANDLE_VALUE) {
      copy_file_ = CreateFileW(copy_.c_str(), GENERIC_READ | READ_CONTROL, kShareAll, nullptr,
                               OPEN_EXISTING, flags, nullptr);
    }
    BY_HANDLE_FILE_INFORMATION opened{};
    if (copy_file_ == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(copy_file_, &opened)) {
      return copy;
    }
    copy.facts.link = copy.facts.link || (opened.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    copy.facts.regular = ((named.dwFileAttributes | opened.dwFileAttributes) & kNotRegular) == 0;
    // The name looked at again, apart from the handle read.
    const HANDLE again = CreateFileW(copy_.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                     OPEN_EXISTING, flags, nullptr);
    if (again != INVALID_HANDLE_VALUE) {
      copy.facts.same_file = same_file(again, copy_file_);
      CloseHandle(again);
    }
    copy.facts.owned_by_user = windows::owned_by_user(copy_file_);
    copy.facts.links = opened.nNumberOfLinks;
    copy.size = (static_cast<std::uint64_t>(opened.nFileSizeHigh) << 32) | opened.nFileSizeLow;
    return copy;
  }

  std::optional<std::string> read_copy(std::uint64_t offset, std::size_t length) override {
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
      const std::uint64_t at = offset + done;
      OVERLAPPED position{};
      position.Offset = static_cast<DWORD>(at);
      position.OffsetHigh = static_cast<DWORD>(at >> 32);
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length - done, 1 << 20));
      DWORD read = 0;
      if (!ReadFile(copy_file_, bytes.data() + done, chunk, &read, &position) || read == 0) {
        return std::nullopt;
      }
      done += read;
    }
    return bytes;
  }

  void close_copy() override {
    if (copy_file_ != INVALID_HANDLE_VALUE) CloseHandle(copy_file_);
    copy_file_ = INVALID_HANDLE_VALUE;
  }

  SystemError write_copy(std::string_view bytes) override {
    copy_file_ = CreateFileW(copy_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (copy_file_ == INVALID_HANDLE_VALUE) return GetLastError();
    const DWORD error = write_and_flush(copy_file_, bytes);
    if (error == ERROR_SUCCESS) return ERROR_SUCCESS;
    remove_copy();
    close_copy();
    return error;
  }

  // Through the open handle, so that only the file read is removed.
  SystemError remove_copy() override {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(copy_file_, FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
      return GetLastError();
    }
    close_copy();
    return ERROR_SUCCESS;
  }

  SystemError mark_copy_spent(std::string_view mark) override {
    OVERLAPPED start{};
    DWORD written = 0;
    const bool marked =
        WriteFile(copy_file_, mark.data(), static_cast<DWORD>(mark.size()), &written, &start) &&
        written == mark.size() && FlushFileBuffers(copy_file_);
    const DWORD error = marked ? ERROR_SUCCESS : GetLastError();
    close_copy();
    return error;
  }

  void remove_leftovers() override { windows::remove_leftover_temporaries(directory_, *rules_); }

  SystemError create_temporary(const std::string& name) override {
    temporary_.emplace(directory_ + L"\\" + windows::to_wide(name));
    if (temporary_->created()) return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    temporary_.reset();
    return error;
  }

  // The owner goes with the access control list, where the user may set it.
  SystemError keep_owner() override { return ERROR_SUCCESS; }

  // The file system keeps none that a forecast file has.
  AttributeAccess* extended_attributes() override { return nullptr; }

  SystemError keep_permissions() override {
    read_security(target_, kept_);
    return keep_security(*temporary_, kept_);
  }

  SystemError keep_attributes() override {
    return keep_attributes_and_creation_time(temporary_->handle(), kept_.data) ? ERROR_SUCCESS
                                                                               : GetLastError();
  }

  SystemError write_temporary(std::string_view contents) override {
    return write_all(temporary_->handle(), contents) ? ERROR_SUCCESS : GetLastError();
  }
  SystemError flush_temporary() override {
    return FlushFileBuffers(temporary_->handle()) ? ERROR_SUCCESS : GetLastError();
  }
  SystemError close_temporary() override {
    return temporary_->close_file() ? ERROR_SUCCESS : GetLastError();
  }

  // The move replaces only a file nobody has open, this program included.
  SystemError rename_over() override {
    close_old();
    return temporary_->move_over(target_);
  }

  SystemError discard_temporary() override {
    if (!temporary_) return ERROR_SUCCESS;
    const DWORD error = temporary_->remove();
    if (error == ERROR_SUCCESS) temporary_.reset();
    return error;
  }

 private:
  HANDLE open(DWORD access) const {
    return CreateFileW(target_.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  const std::string path_;
  const std::wstring target_;
  const std::wstring directory_;
  const std::string name_;
  const WriterRules* rules_ = nullptr;
  std::wstring copy_;
  std::string copy_shown_;
  Kept kept_;
  HANDLE old_ = INVALID_HANDLE_VALUE;
  HANDLE lock_ = INVALID_HANDLE_VALUE;
  HANDLE copy_file_ = INVALID_HANDLE_VALUE;
  HandleInPlace in_place_{old_};
  std::optional<TemporaryFile> temporary_;
  std::optional<windows::ControlEventsWait> events_wait_;
};

}  // namespace

std::unique_ptr<ReplaceSteps> make_replace_steps(const std::string& path) {
  return std::make_unique<WindowsSteps>(path);
}

}  // namespace tianqi::platform
