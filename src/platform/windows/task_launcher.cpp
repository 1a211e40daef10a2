// tianqi-task.exe, what the daily task starts:
//
//   tianqi-task.exe FORECAST_FOLDER
//
// Runs tianqi.exe, from the folder of this program, in FORECAST_FOLDER with
// no window, and adds the run to tianqi.log there (task_log/task_log.h
// says how). Built for the Windows GUI subsystem, so that no console window
// opens either. Ends with tianqi.exe's exit status, which the Task Scheduler
// shows as the task's last run result.
#include <windows.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/locale.h"
#include "platform/windows/error_message.h"
#include "platform/windows/wide.h"
#include "task_log/task_log.h"

namespace {

using tianqi::platform::windows::error_message;
using tianqi::platform::windows::to_utf8;
namespace task_log = tianqi::task_log;

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void close() {
    if (valid()) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

// Thrown with the system's reason when tianqi.exe cannot be started.
class StartFailure : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::wstring own_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

task_log::RunTime local_time_now() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

// Runs `program` in `folder` without a window, its input empty, its output
// and errors into one pipe that `output` reads as it comes, and waits for it
// to end. Returns its exit status.
DWORD run_hidden(const std::wstring& program, const std::wstring& folder,
                 task_log::OutputLines& output) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle reader, writer;
  if (!CreatePipe(reader.out(), writer.out(), &inherited, 0) ||
      !SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0)) {
    throw StartFailure(error_message(GetLastError()));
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
  std::wstring command_line = L"\"" + program + L"\"";
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, folder.c_str(), &startup,
                      &process)) {
    throw StartFailure(error_message(GetLastError()));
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
  while (ReadFile(reader.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    output.add(std::string_view(buffer, read));
  }
  WaitForSingleObject(process_handle.get(), INFINITE);
  DWORD exit_status = 0;
  GetExitCodeProcess(process_handle.get(), &exit_status);
  return exit_status;
}

// The whole file, or "" when there is none yet; false when it cannot be read.
bool read_file(const std::wstring& path, std::string& bytes) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return GetLastError() == ERROR_FILE_NOT_FOUND;
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) return false;
    if (read == 0) return true;
    bytes.append(buffer, read);
  }
}

// Writes `bytes` beside `path` and moves them over it, so that a failed
// write leaves the old log as it was.
bool replace_file(const std::wstring& path, const std::string& bytes) {
  const std::wstring temporary = path + L".new";
  {
    Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || !FlushFileBuffers(file.get())) {
      file.close();
      DeleteFileW(temporary.c_str());
      return false;
    }
  }
  if (!MoveFileExW(temporary.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return task_log::launch_failure_status;
  const std::wstring folder = argv[1];
  const std::wstring program = own_folder() + L"tianqi.exe";

  std::vector<std::string> entry{task_log::run_heading(local_time_now())};
  // tianqi.exe has no console either, so it writes in this code page.
  const tianqi::encoding::Codeset codeset = tianqi::platform::console_codeset();
  int status = task_log::launch_failure_status;
  try {
    task_log::OutputLines output(codeset);
    const DWORD exit_status = run_hidden(program, folder, output);
    const std::vector<std::string> lines = output.finish();
    entry.insert(entry.end(), lines.begin(), lines.end());
    status = static_cast<int>(exit_status);
  } catch (const StartFailure& failure) {
    entry.push_back(task_log::start_failure_line(to_utf8(program), failure.what()));
  }

  const bool ends_in_separator = folder.ends_with(L'\\') || folder.ends_with(L'/');
  const std::wstring log_path = folder + (ends_in_separator ? L"" : L"\\") + L"tianqi.log";
  std::string old_log;
  if (!read_file(log_path, old_log) ||
      !replace_file(log_path, task_log::updated_log(old_log, entry, codeset))) {
    return task_log::launch_failure_status;
  }
  return status;
}
