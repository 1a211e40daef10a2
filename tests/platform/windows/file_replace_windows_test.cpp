// What the Windows writer keeps and waits for: read-only files, attributes,
// the access control list, another program holding the file, console
// control events and long paths.

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "file_replace/replace_sequence.h"
#include "file_replace/temporary_name.h"
#include "forecast/forecast_file.h"
#include "hints.h"
#include "platform/file_replace.h"
#include "platform/windows/control_events.h"
#include "platform/windows/long_path.h"
#include "platform/windows/temporary_file.h"
#include "platform/windows/wide.h"
#include "support/test_files.h"

namespace tianqi::platform {
namespace {

namespace fs = std::filesystem;

using file_replace::held_file_hint;
using file_replace::lock_file_name;
using file_replace::read_only_hint;
using file_replace::temporary_name;

using test::from_utf8;
using test::read_bytes;
using test::utf8;
using test::write_bytes;

// hold_file.exe, built beside this test program, holding `path` open for
// `milliseconds` (0: until this object ends it).
class HeldFile {
 public:
  HeldFile(const fs::path& path, int milliseconds) {
    std::wstring program(MAX_PATH, L'\0');
    program.resize(GetModuleFileNameW(nullptr, program.data(), MAX_PATH));
    program = program.substr(0, program.find_last_of(L"\\/") + 1) + L"hold_file.exe";
    std::wstring command =
        L"\"" + program + L"\" \"" + path.wstring() + L"\" " + std::to_wstring(milliseconds);
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (!CreatePipe(&output_, &write_end, &inherited, 0)) return;
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    const bool started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process_);
    CloseHandle(write_end);
    if (!started) return;
    // "held" once the file is open; end of file when the helper fails.
    char said[8] = {};
    DWORD read = 0;
    held_ = ReadFile(output_, said, 4, &read, nullptr) && std::string(said, read) == "held";
  }
  ~HeldFile() {
    if (process_.hProcess != nullptr) {
      TerminateProcess(process_.hProcess, 0);
      WaitForSingleObject(process_.hProcess, 10000);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    if (output_ != nullptr) CloseHandle(output_);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool held() const { return held_; }

 private:
  PROCESS_INFORMATION process_{};
  HANDLE output_ = nullptr;
  bool held_ = false;
};

class ReplaceFileWindowsTest : public testing::Test {
 protected:
  void SetUp() override { target_ = directory_ / from_utf8("天气.txt"); }
  void TearDown() override { SetFileAttributesW(target_.c_str(), FILE_ATTRIBUTE_NORMAL); }

  // Everything in the directory, as UTF-8: a failure must leave no temporary file behind.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) {
      names.push_back(utf8(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  void write_days() const { write_forecast_file(utf8(target_), days_, "\r\n"); }

  const test::ScratchDirectory scratch_{"tianqi-file-"};
  const fs::path directory_ = scratch_.path();
  fs::path target_;
  const std::vector<Forecast> days_ = {{"16日", "晴", "7/-3℃", "北风", "3级"}};
  const std::string expected_ = "[天气预报]\r\n16日 晴 7/-3℃ 北风 3级\r\n";
};

// A read-only file, and one another program keeps open: the run fails with
// the old file kept, and the user is told how to put it right.
TEST_F(ReplaceFileWindowsTest, ReadOnlyFileIsAFailureAndStays) {
  write_bytes(target_, "kept\r\n");
  SetFileAttributesW(target_.c_str(), FILE_ATTRIBUTE_READONLY);
  try {
    write_days();
    ADD_FAILURE() << "no exception";
  } catch (const FixableError& error) {
    EXPECT_NE(
        std::string(error.what()).find("天气.txt: opening for writing: the file is read-only"),
        std::string::npos)
        << error.what();
    EXPECT_EQ(error.hint(), read_only_hint(System::windows, "天气.txt"));
  }
  EXPECT_EQ(read_bytes(target_), "kept\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"天气.txt"});
}

TEST_F(ReplaceFileWindowsTest, ReplacedFileKeepsItsAttributesAndCreationTime) {
  write_bytes(target_, "old\r\n");
  const DWORD kept =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  ASSERT_TRUE(SetFileAttributesW(target_.c_str(), kept));
  // 2020-01-01, in 100 ns since 1601.
  const ULONGLONG created = 132223104000000000ULL;
  const FILETIME creation{static_cast<DWORD>(created), static_cast<DWORD>(created >> 32)};
  const HANDLE old = CreateFileW(target_.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(old, INVALID_HANDLE_VALUE);
  SetFileTime(old, &creation, nullptr, nullptr);
  CloseHandle(old);
  WIN32_FILE_ATTRIBUTE_DATA before{};
  ASSERT_TRUE(GetFileAttributesExW(target_.c_str(), GetFileExInfoStandard, &before));

  write_days();

  EXPECT_EQ(read_bytes(target_), expected_);
  WIN32_FILE_ATTRIBUTE_DATA after{};
  ASSERT_TRUE(GetFileAttributesExW(target_.c_str(), GetFileExInfoStandard, &after));
  EXPECT_EQ(after.dwFileAttributes & kept, before.dwFileAttributes & kept)
      << std::hex << after.dwFileAttributes;
  EXPECT_EQ(after.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN);
  // Where the file system keeps a creation time of its own (not Wine on ext4).
  if (CompareFileTime(&before.ftCreationTime, &creation) == 0) {
    EXPECT_EQ(CompareFileTime(&after.ftCreationTime, &creation), 0);
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"天气.txt"});
}

TEST_F(ReplaceFileWindowsTest, ReplacedFileKeepsItsAccessControlList) {
  write_bytes(target_, "old\r\n");
  // Everyone may read and write; nothing is inherited from the folder.
  wchar_t everyone_name[] = L"Everyone";
  EXPLICIT_ACCESSW grant{};
  BuildExplicitAccessWithNameW(&grant, everyone_name, FILE_GENERIC_READ | FILE_GENERIC_WRITE,
                               SET_ACCESS, NO_INHERITANCE);
  PACL list = nullptr;
  ASSERT_EQ(SetEntriesInAclW(1, &grant, nullptr, &list), ERROR_SUCCESS);
  std::wstring name = target_.wstring();
  const DWORD set = SetNamedSecurityInfoW(
      name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, list, nullptr);
  LocalFree(list);
  if (set != ERROR_SUCCESS) GTEST_SKIP() << "no access control lists here: " << set;
  // The access masks of a file's list, in order.
  const auto entries_of = [](const fs::path& file) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::vector<ACCESS_MASK> masks;
    if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) == ERROR_SUCCESS &&
        dacl != nullptr) {
      for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (GetAce(dacl, i, &ace)) masks.push_back(static_cast<ACCESS_ALLOWED_ACE*>(ace)->Mask);
      }
    }
    LocalFree(descriptor);
    return masks;
  };
  const std::vector<ACCESS_MASK> before = entries_of(target_);
  // The list differs from the one a new file in the folder gets.
  const fs::path fresh = directory_ / "fresh.txt";
  write_bytes(fresh, "");
  ASSERT_NE(before, entries_of(fresh));
  fs::remove(fresh);

  write_days();

  EXPECT_EQ(read_bytes(target_), expected_);
  EXPECT_EQ(entries_of(target_), before);
}

TEST_F(ReplaceFileWindowsTest, AReaderHoldingTheFileForMomentsIsWaitedOut) {
  write_bytes(target_, "old\r\n");
  const HeldFile holder(target_, 3000);
  ASSERT_TRUE(holder.held());
  write_days();
  EXPECT_EQ(read_bytes(target_), expected_);
  EXPECT_EQ(entries(), std::vector<std::string>{"天气.txt"});
}

TEST_F(ReplaceFileWindowsTest, AReaderHoldingTheFileForGoodFailsTheRunClearly) {
  write_bytes(target_, "old\r\n");
  const HeldFile holder(target_, 0);
  ASSERT_TRUE(holder.held());
  const auto start = std::chrono::steady_clock::now();
  try {
    write_days();
    ADD_FAILURE() << "no exception";
  } catch (const FixableError& error) {
    EXPECT_NE(std::string(error.what())
                  .find("天气.txt: replacing the old file: it is in use by "
                        "another program"),
              std::string::npos)
        << error.what();
    EXPECT_EQ(error.hint(), held_file_hint("天气.txt"));
  }
  // It gives up rather than waiting for ever.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(read_bytes(target_), "old\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"天气.txt"});
}

// Another run holds the folder's lock file: this one waits, writes once it
// is let go, and the lock file is gone after both.
TEST_F(ReplaceFileWindowsTest, ARunWaitsForTheOneThatIsWriting) {
  write_bytes(target_, "old\r\n");
  const fs::path lock = directory_ / lock_file_name;
  const HANDLE other = CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                   OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
  std::future<std::string> writing = std::async(std::launch::async, [this] {
    try {
      write_days();
      return std::string("written");
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
  });
  EXPECT_EQ(writing.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
  EXPECT_EQ(read_bytes(target_), "old\r\n");
  CloseHandle(other);
  EXPECT_EQ(writing.get(), "written");
  EXPECT_EQ(read_bytes(target_), expected_);
  EXPECT_EQ(entries(), std::vector<std::string>{"天气.txt"});
}

// Wine cannot send a console control event to a process without a console,
// so the handler Windows would call is called here directly.
TEST_F(ReplaceFileWindowsTest, AControlEventRemovesTheTemporaryFileAndEndsTheProcess) {
  const std::wstring directory = windows::extended_path(directory_.wstring());
  windows::TemporaryFile temporary(directory + L"\\" + windows::to_wide(temporary_name(17)));
  ASSERT_TRUE(temporary.created());
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(temporary.handle(), "half", 4, &written, nullptr));
  for (const DWORD event : {CTRL_C_EVENT, CTRL_CLOSE_EVENT}) {
    // FALSE: the next handler, Windows' own, ends the process.
    EXPECT_FALSE(windows::remove_temporary_on_control_event(event)) << event;
  }
  temporary.close_file();
  EXPECT_EQ(entries(), std::vector<std::string>{});
  // The run that was interrupted does not put the file in place after all.
  EXPECT_NE(temporary.move_over(windows::extended_path(target_.wstring())),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(ReplaceFileWindowsTest, WritesInAFolderWhosePathPassesMaxPath) {
  std::vector<std::wstring> folders{windows::extended_path(directory_.wstring())};
  while (folders.back().size() < 300) {
    folders.push_back(folders.back() + L"\\" + std::wstring(60, L'长'));
    ASSERT_TRUE(CreateDirectoryW(folders.back().c_str(), nullptr)) << GetLastError();
  }
  const std::wstring file = folders.back() + L"\\天气.txt";
  write_bytes(fs::path(file), "old\r\n");
  write_forecast_file(windows::to_utf8(file.substr(4)), days_, "\r\n");  // without "\\?\"
  EXPECT_EQ(read_bytes(fs::path(file)), expected_);
  // The standard library's removal takes no path this long.
  EXPECT_TRUE(DeleteFileW(file.c_str()));
  while (folders.size() > 1) {
    RemoveDirectoryW(folders.back().c_str());
    folders.pop_back();
  }
}

}  // namespace
}  // namespace tianqi::platform
