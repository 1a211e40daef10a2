#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <string>

#include "platform/windows/wide.h"
#include "run.h"

namespace {

// The executable name of the process that started this one, or "" when it
// is gone or cannot be seen.
std::string parent_program() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return "";
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  }
  std::string name;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && parent != 0;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == parent) name = tianqi::platform::windows::to_utf8(entry.szExeFile);
  }
  CloseHandle(snapshot);
  return name;
}

bool is_console(DWORD stream) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(stream), &mode) != 0;
}

void wait_for_key() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(input);
  INPUT_RECORD record;
  DWORD read = 0;
  while (ReadConsoleInputW(input, &record, 1, &read) && read == 1) {
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

}  // namespace

// Built with -municode: the wide entry point, though the program reads no arguments.
int wmain() {
  const int status = tianqi::run_program();
  if (tianqi::asks_for_key_at_exit(parent_program(), is_console(STD_INPUT_HANDLE),
                                   is_console(STD_OUTPUT_HANDLE))) {
    wait_for_key();
  }
  return status;
}
