/*
 * Starts a program without a window, streams its combined output to a callback and returns its
 * exit status, with small helpers for the launcher's folder, arguments, clock and files. Paths are
 * UTF-8 at the interface and become UTF-16 just before a Windows call. Failures to set up the pipe
 * or start the child throw StartFailure, while a missing NUL handle or job is tolerated.
 */
#include "platform/task_process.h"

#include <windows.h>

#include <string>

#include "platform/windows/error_message.h"
#include "platform/windows/wide.h"

namespace tianqi::platform {
namespace {

// Treats both null and INVALID_HANDLE_VALUE as empty, because CreateJobObjectW fails with the
// first and CreateFileW with the second. Copying is deleted since two owners would close the same
// handle twice.
class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  // Overwrites the stored handle without closing it, so pass it only from an empty Handle.
  HANDLE* out() { return &handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void close() {
    if (valid()) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::string own_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A length equal to the buffer size means the path was cut off, so the buffer doubles, 260 to
    // 520 and so on, until it fits.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  // Keeps the trailing backslash: C:\a\b.exe gives C:\a\. With no backslash, npos + 1 wraps to 0
  // and the result is empty.
  return windows::to_utf8(path.substr(0, path.find_last_of(L'\\') + 1));
}

std::string argument_text(const wchar_t* argument) { return windows::to_utf8(argument); }

LocalTime local_time_now() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

unsigned long run_hidden(const std::string& program_utf8, const std::string& folder_utf8,
                         const std::function<void(std::string_view)>& output) {
  const std::wstring program = windows::to_wide(program_utf8);
  const std::wstring folder = windows::to_wide(folder_utf8);
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle reader, writer;
  // Both ends are created inheritable, then the reading end is taken back so that the child gets
  // only the writing end.
  if (!CreatePipe(reader.out(), writer.out(), &inherited, 0) ||
      !SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0)) {
    throw StartFailure(windows::error_message(GetLastError()));
  }
  Handle nothing(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = nothing.valid() ? nothing.get() : nullptr;
  startup.hStdOutput = writer.get();
  startup.hStdError = writer.get();
  // The quotes keep a path with spaces as one argument. CreateProcessW may write to this buffer,
  // hence a separate, mutable string.
  std::wstring command_line = L"\"" + program + L"\"";
  PROCESS_INFORMATION process{};
  // Suspended, so that the child joins the job before it runs any code or starts processes of its
  // own.
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, folder.c_str(), &startup,
                      &process)) {
    throw StartFailure(windows::error_message(GetLastError()));
  }
  Handle process_handle(process.hProcess), thread(process.hThread);
  // When the Task Scheduler ends this launcher (the task's time limit),
  // the job ends tianqi.exe with it. Without a job the run goes on alone.
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (job.valid()) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                sizeof limits)) {
      AssignProcessToJobObject(job.get(), process_handle.get());
    }
  }
  ResumeThread(thread.get());
  // Only the child holds the writing end now, so the pipe ends when it does.
  writer.close();
  nothing.close();
  char buffer[4096];
  DWORD read = 0;
  // ReadFile fails once the last writing end is closed, which ends the loop. Chunks hold up to
  // 4096 bytes and can split a line or a UTF-8 character, so the callback must cope with that.
  while (ReadFile(reader.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    output(std::string_view(buffer, read));
  }
  // The pipe can end before the process does, and an exit status read too early would be
  // STILL_ACTIVE.
  WaitForSingleObject(process_handle.get(), INFINITE);
  DWORD exit_status = 0;
  GetExitCodeProcess(process_handle.get(), &exit_status);
  return exit_status;
}

bool read_whole_file(const std::string& path, std::string& bytes) {
  Handle file(CreateFileW(windows::to_wide(path).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  // A missing file counts as success and leaves the bytes as they were; other open errors, such as
  // a missing folder, return false.
  if (!file.valid()) return GetLastError() == ERROR_FILE_NOT_FOUND;
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) return false;
    if (read == 0) return true;
    // Appends to what the caller passed in, and a later read error leaves the part already read
    // there.
    bytes.append(buffer, read);
  }
}

}  // namespace tianqi::platform
