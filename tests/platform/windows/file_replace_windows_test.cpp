#include "platform/file_replace.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "forecast_file.h"

namespace tianqi {
namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path from_utf8(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ReplaceFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device entropy;
    directory_ = fs::temp_directory_path() / ("tianqi-file-" + std::to_string(entropy()));
    ASSERT_TRUE(fs::create_directory(directory_));
    target_ = directory_ / from_utf8("天气.txt");
  }
  void TearDown() override {
    SetFileAttributesW(target_.c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(directory_);
  }

  // Everything in the directory, as UTF-8: a failure must leave no temporary file behind.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) {
      names.push_back(utf8(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path directory_;
  fs::path target_;
  const std::vector<Forecast> days_ = {{"16日", "晴", "7/-3℃", "北风", "3级"}};
};

TEST(NativeLineEndTest, IsCarriageReturnLineFeed) { EXPECT_EQ(native_line_end(), "\r\n"); }

TEST_F(ReplaceFileTest, WritesTheChineseNameWithCrLfLines) {
  write_forecast_file(utf8(target_), days_, native_line_end());
  EXPECT_EQ(entries(), std::vector<std::string>{"天气.txt"});
  EXPECT_EQ(read_file(target_), "[天气预报]\r\n16日 晴 7/-3℃ 北风 3级\r\n");
}

TEST_F(ReplaceFileTest, ReplacesTheOldContentWhole) {
  std::ofstream(target_, std::ios::binary) << "old content that is longer than the new one\r\n";
  write_forecast_file(utf8(target_), days_, native_line_end());
  EXPECT_EQ(read_file(target_), "[天气预报]\r\n16日 晴 7/-3℃ 北风 3级\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"天气.txt"});
}

TEST_F(ReplaceFileTest, FailuresLeaveTheTargetAndNoTemporaryFile) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& target);
    const char* message;
  };
  const Case cases[] = {
      {"read-only file",
       [](const fs::path& target) {
         std::ofstream(target, std::ios::binary) << "kept\r\n";
         SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
       },
       "read-only"},
      {"directory",
       [](const fs::path& target) {
         fs::create_directory(target);
         std::ofstream(target / "inside", std::ios::binary) << "kept\r\n";
       },
       "directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare(target_);
    try {
      write_forecast_file(utf8(target_), days_, native_line_end());
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("天气.txt"), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"天气.txt"});
    const fs::path kept = fs::is_directory(target_) ? target_ / "inside" : target_;
    EXPECT_EQ(read_file(kept), "kept\r\n");
    SetFileAttributesW(target_.c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(target_);
  }
}

TEST_F(ReplaceFileTest, MissingDirectoryFailsWithItsName) {
  try {
    write_forecast_file(utf8(directory_ / "no-such-dir" / from_utf8("天气.txt")), days_, "\r\n");
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("天气.txt"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace tianqi
