// Starts a program the way the Task Scheduler starts a task's action: the
// command line is passed to CreateProcessW as it is written, from a working
// directory of the caller's choosing, and the exit code is the program's.
// Wine would re-quote a command line given on its own command line, so the
// command comes from a UTF-8 file.
//
//   start_as_task.exe COMMAND_FILE WORKING_DIRECTORY
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: start_as_task COMMAND_FILE WORKING_DIRECTORY\n", stderr);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!file.good() && !file.eof()) {
    std::fputs("start_as_task: cannot read the command file\n", stderr);
    return 2;
  }
  std::wstring command = wide(text);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, argv[2],
                      &startup, &process)) {
    std::fprintf(stderr, "start_as_task: CreateProcessW failed with error %lu\n", GetLastError());
    return 2;
  }
  CloseHandle(process.hThread);
  // Bounded: a task that hangs fails the check instead of stalling it.
  if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 3);
    std::fputs("start_as_task: the task ran for more than 2 minutes\n", stderr);
    CloseHandle(process.hProcess);
    return 2;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
