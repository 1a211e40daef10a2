// Stands in for schtasks.exe when a test registers the scheduled task: keeps
// its arguments (the command line after the program name, in UTF-8) in
// schtasks-arguments.txt and a copy of the file given after /xml in
// schtasks-task.xml, both beside itself, and exits with the status in the
// environment variable SCHTASKS_STANDIN_STATUS (0 when it is not set).
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::wstring own_folder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

}  // namespace

int wmain() {
  const std::wstring folder = own_folder();
  // The arguments as written: what follows the program name and its spaces.
  const wchar_t* line = GetCommandLineW();
  bool quoted = false;
  while (*line != L'\0' && (quoted || (*line != L' ' && *line != L'\t'))) {
    if (*line == L'"') quoted = !quoted;
    ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
  std::string arguments(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line, -1, arguments.data(), size, nullptr, nullptr);
  FILE* record = _wfopen((folder + L"schtasks-arguments.txt").c_str(), L"wb");
  if (record == nullptr) return 90;
  std::fwrite(arguments.data(), 1, arguments.size(), record);
  std::fclose(record);

  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; argv != nullptr && i + 1 < count; ++i) {
    if (_wcsicmp(argv[i], L"/xml") == 0 &&
        !CopyFileW(argv[i + 1], (folder + L"schtasks-task.xml").c_str(), FALSE)) {
      return 91;
    }
  }
  const wchar_t* status = _wgetenv(L"SCHTASKS_STANDIN_STATUS");
  return status == nullptr ? 0 : _wtoi(status);
}
