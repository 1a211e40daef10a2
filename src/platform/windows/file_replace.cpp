#include "platform/file_replace.h"

#include <windows.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "platform/windows/error_message.h"
#include "platform/windows/wide.h"

namespace tianqi {
namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what, DWORD error) {
  throw std::runtime_error("cannot write " + path + ": " + what + ": " +
                           windows::error_message(error));
}

std::wstring directory_of(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return L".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

HANDLE create_temporary(const std::wstring& target, std::wstring& temporary_path) {
  std::random_device entropy;
  std::mt19937_64 generator(entropy());
  const std::wstring stem = directory_of(target) + L"\\.tianqi-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_path = stem + std::to_wstring(generator() % 1000000000000ULL) + L".tmp";
    const HANDLE file = CreateFileW(temporary_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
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

}  // namespace

std::string_view native_line_end() { return "\r\n"; }

void replace_file(const std::string& path, std::string_view contents) {
  const std::wstring target = windows::to_wide(path);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // Renaming over them would succeed or fail by their kind; say so plainly instead.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      throw std::runtime_error("cannot write " + path + ": it is a directory");
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      throw std::runtime_error("cannot write " + path + ": the file is read-only");
    }
  }

  std::wstring temporary_path;
  const HANDLE file = create_temporary(target, temporary_path);
  if (file == INVALID_HANDLE_VALUE) fail(path, "creating a temporary file", GetLastError());

  // Each step runs only while all before it succeeded; the first failure is reported.
  DWORD error = 0;
  const char* step = nullptr;
  const auto check = [&](bool succeeded, const char* what) {
    if (!succeeded && error == 0) error = GetLastError(), step = what;
  };
  check(write_all(file, contents), "writing");
  if (error == 0) check(FlushFileBuffers(file), "flushing to disk");
  check(CloseHandle(file), "closing");
  if (error == 0) {
    check(MoveFileExW(temporary_path.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH),
          "replacing the old file");
  }
  if (error != 0) {
    DeleteFileW(temporary_path.c_str());
    fail(path, step, error);
  }
}

}  // namespace tianqi
