// How the forecast file is replaced: links stay links, permission bits are
// kept or follow the umask.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace tianqi::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string kOld = "[天气预报]\n15日（昨天） 晴 1/-1℃ 北风 <3级\n";

struct LinkCase {
  const char* name;
  std::string target_dir;  // under the working directory; "" for the directory itself
  bool absolute;           // the link holds an absolute path
};

const LinkCase kLinkCases[] = {
    {"same_directory", "", false},
    {"subdirectory", "sub", false},
    {"absolute_path", "elsewhere", true},
};

class LinkedFileTest : public E2eTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkedFileTest, StaysALinkAndItsTargetIsReplaced) {
  SKIP_FOR_WINDOWS_PROGRAM("symbolic links");
  const LinkCase& c = GetParam();
  write_default_config();
  serve_page(data_file("sample-7d.html"));
  const fs::path target_dir = c.target_dir.empty() ? dir_ : dir_ / c.target_dir;
  fs::create_directories(target_dir);
  const fs::path target = target_dir / "real.txt";
  write_bytes(target, kOld);
  const fs::path link_text = c.absolute ? target : fs::relative(target, dir_);
  fs::create_symlink(link_text, path(kForecastFileName));

  const RunResult r = run();

  EXPECT_EQ(r.exit_status, 0) << r.err;
  ASSERT_TRUE(fs::is_symlink(path(kForecastFileName)));
  EXPECT_EQ(fs::read_symlink(path(kForecastFileName)), link_text);
  EXPECT_EQ(read_bytes(target), sample_forecast_file());
  // No temporary file left beside the link or beside its target.
  Lines expected{kConfigFileName, kForecastFileName};
  if (c.target_dir.empty()) {
    expected.push_back("real.txt");
  } else {
    expected.push_back(c.target_dir);
    std::vector<std::string> in_target;
    for (const auto& e : fs::directory_iterator(target_dir)) {
      in_target.push_back(e.path().filename().string());
    }
    EXPECT_EQ(in_target, Lines{"real.txt"});
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listing(), expected);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkedFileTest, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ModeCase {
  const char* name;
  std::optional<mode_t> existing;  // mode of a file from an earlier run, if any
  mode_t umask;
  mode_t expected;
};

const ModeCase kModeCases[] = {
    {"new_umask_022", std::nullopt, 022, 0644},   {"new_umask_077", std::nullopt, 077, 0600},
    {"new_umask_000", std::nullopt, 0, 0666},     {"new_umask_027", std::nullopt, 027, 0640},
    {"replaced_0600_umask_022", 0600, 022, 0600}, {"replaced_0640_umask_077", 0640, 077, 0640},
    {"replaced_0666_umask_077", 0666, 077, 0666}, {"replaced_0604_umask_000", 0604, 0, 0604},
};

class FileModeTest : public E2eTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FileModeTest, PermissionBits) {
  SKIP_FOR_WINDOWS_PROGRAM("permission bits");
  const ModeCase& c = GetParam();
  write_default_config();
  serve_page(data_file("sample-7d.html"));
  if (c.existing) {
    write_file(kForecastFileName, kOld);
    ASSERT_EQ(chmod(path(kForecastFileName).c_str(), *c.existing), 0);
  }

  const RunResult r = run({.umask = c.umask});

  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(kForecastFileName), sample_forecast_file());
  struct stat st {};
  ASSERT_EQ(lstat(path(kForecastFileName).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << (st.st_mode & 07777);
  EXPECT_EQ(listing(), (Lines{kConfigFileName, kForecastFileName}));
}

INSTANTIATE_TEST_SUITE_P(Modes, FileModeTest, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tianqi::test
