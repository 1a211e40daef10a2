/*
 * Checks the text of the forecast file, then how write_forecast_file puts it on disk. The disk
 * tests share a fixture that gives each test an empty folder of its own and removes it afterwards.
 * They write through new files, old files and links, then look at the content, the mode and what
 * else lies in the folder. The failing cases expect a std::runtime_error.
 */
#include "forecast_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tianqi {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so the line ends are compared exactly as they were written.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(FormatForecastFileTest, HeaderThenOneLinePerDayEachEndedByTheTerminator) {
  const std::vector<Forecast> days = {
      {"16日（今天）", "多云", "7/-3℃", "西南风", "<3级"},
      {"a b", "c", "/", " 东 风 ", "d"},
  };
  struct Case {
    std::string_view line_end;
    std::string two_days;
    std::string no_day;
  };
  const Case cases[] = {
      {"\n",
       "[天气预报]\n"
       "16日（今天） 多云 7/-3℃ 西南风 <3级\n"
       "a b c /  东 风  d\n",
       "[天气预报]\n"},
      {"\r\n",
       "[天气预报]\r\n"
       "16日（今天） 多云 7/-3℃ 西南风 <3级\r\n"
       "a b c /  东 风  d\r\n",
       "[天气预报]\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_forecast_file(days, c.line_end), c.two_days);
    EXPECT_EQ(format_forecast_file({}, c.line_end), c.no_day);
  }
}

class ReplaceFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X in place, so this must be a writable array and not a pointer to
    // a literal.
    char name[] = "/tmp/tianqi-file-XXXXXX";
    // A fatal failure here keeps the test body from running without a folder.
    ASSERT_NE(mkdtemp(name), nullptr);
    directory_ = name;
  }
  void TearDown() override { fs::remove_all(directory_); }

  // Everything in the directory: a failure must leave no temporary file behind.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) {
      names.push_back(entry.path().filename());
    }
    // directory_iterator gives no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path directory_;
  const std::vector<Forecast> days_ = {{"d", "c", "1/2", "w", "l"}};
};

TEST_F(ReplaceFileTest, NewFileGetsModeFromUmask) {
  // The mask is set to a known value because the expected mode depends on it: 0666 without the
  // bits of 027 is 0640. It belongs to the whole process, so it is put back right after the write.
  const mode_t old_mask = umask(027);
  write_forecast_file(directory_ / "天气.txt", days_, "\n");
  umask(old_mask);
  EXPECT_EQ(read_file(directory_ / "天气.txt"), "[天气预报]\nd c 1/2 w l\n");
  EXPECT_EQ(fs::status(directory_ / "天气.txt").permissions(), fs::perms(0640));
  EXPECT_EQ(entries(), std::vector<std::string>{"天气.txt"});
}

TEST_F(ReplaceFileTest, ReplacedFileKeepsItsModeAndLosesOldContent) {
  // The temporary stream closes at the end of the statement, so the old content is on disk before
  // the write. It is longer than the new text, so a missing truncation would leave a tail.
  std::ofstream(directory_ / "天气.txt") << "old content that is longer than the new one\n";
  // A new file under the common mask 022 would get 0644, so 0604 shows that the mode came from the
  // old file.
  fs::permissions(directory_ / "天气.txt", fs::perms(0604));
  write_forecast_file(directory_ / "天气.txt", days_, "\n");
  EXPECT_EQ(read_file(directory_ / "天气.txt"), "[天气预报]\nd c 1/2 w l\n");
  EXPECT_EQ(fs::status(directory_ / "天气.txt").permissions(), fs::perms(0604));
}

TEST_F(ReplaceFileTest, SymbolicLinkStaysAndItsTargetIsReplaced) {
  fs::create_directory(directory_ / "real");
  std::ofstream(directory_ / "real" / "forecast.txt") << "old\n";
  // The relative target is resolved from the link's own folder, not from the working directory.
  fs::create_symlink("real/forecast.txt", directory_ / "天气.txt");
  write_forecast_file(directory_ / "天气.txt", days_, "\n");
  EXPECT_TRUE(fs::is_symlink(directory_ / "天气.txt"));
  EXPECT_EQ(read_file(directory_ / "real" / "forecast.txt"), "[天气预报]\nd c 1/2 w l\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"real", "天气.txt"}));
}

TEST_F(ReplaceFileTest, DanglingLinkCreatesItsTarget) {
  // The target does not exist yet, so the write has to create it behind the link instead of
  // replacing the link.
  fs::create_symlink("target.txt", directory_ / "天气.txt");
  write_forecast_file(directory_ / "天气.txt", days_, "\n");
  EXPECT_TRUE(fs::is_symlink(directory_ / "天气.txt"));
  EXPECT_EQ(read_file(directory_ / "target.txt"), "[天气预报]\nd c 1/2 w l\n");
}

TEST_F(ReplaceFileTest, FailureLeavesNoTemporaryFile) {
  // A folder that is not empty stands where the file should go, so the write cannot succeed, and
  // its content must survive the attempt.
  fs::create_directory(directory_ / "天气.txt");
  std::ofstream(directory_ / "天气.txt" / "inside") << "kept\n";
  EXPECT_THROW(write_forecast_file(directory_ / "天气.txt", days_, "\n"), std::runtime_error);
  EXPECT_EQ(entries(), std::vector<std::string>{"天气.txt"});
  EXPECT_EQ(read_file(directory_ / "天气.txt" / "inside"), "kept\n");
}

TEST_F(ReplaceFileTest, MissingDirectoryFailsWithItsName) {
  // Caught by hand rather than with EXPECT_THROW, because the message must also name the file.
  try {
    write_forecast_file(directory_ / "no-such-dir" / "天气.txt", days_, "\n");
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("天气.txt"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace tianqi
