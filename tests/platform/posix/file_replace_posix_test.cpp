// What the POSIX writer keeps: mode bits, links, other names of the file,
// the access control list and extended attributes.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "forecast_file.h"
#include "platform/file_replace.h"
#include "support/test_files.h"

namespace tianqi {
namespace {

namespace fs = std::filesystem;

using test::read_bytes;

// An access control list as system.posix_acl_access holds it: version 2,
// then entries of tag, permissions and id, little-endian, sorted by tag.
constexpr uint16_t kUserObject = 0x01, kNamedUser = 0x02, kGroupObject = 0x04, kMask = 0x10,
                   kOther = 0x20;
constexpr uint32_t kNoId = 0xFFFFFFFF;
struct AclEntry {
  uint16_t tag;
  uint16_t permissions;
  uint32_t id;
};
std::string access_control_list(std::initializer_list<AclEntry> entries) {
  std::string bytes;
  const auto put = [&](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const AclEntry& e : entries) put(e.tag, 2), put(e.permissions, 2), put(e.id, 4);
  return bytes;
}

class ReplaceFilePosixTest : public testing::Test {
 protected:
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  void write_days() const { write_forecast_file(directory_ / "天气.txt", days_, "\n"); }

  const test::ScratchDirectory scratch_{"tianqi-file-"};
  const fs::path directory_ = scratch_.path();
  const std::vector<Forecast> days_ = {{"d", "c", "1/2", "w", "l"}};
  const std::string expected_ = "[天气预报]\nd c 1/2 w l\n";
};

TEST_F(ReplaceFilePosixTest, NewFileGetsModeFromUmask) {
  const mode_t old_mask = umask(027);
  write_days();
  umask(old_mask);
  EXPECT_EQ(fs::status(directory_ / "天气.txt").permissions(), fs::perms(0640));
}

TEST_F(ReplaceFilePosixTest, ReplacedFileKeepsItsMode) {
  std::ofstream(directory_ / "天气.txt") << "old\n";
  fs::permissions(directory_ / "天气.txt", fs::perms(0604));
  write_days();
  EXPECT_EQ(read_bytes(directory_ / "天气.txt"), expected_);
  EXPECT_EQ(fs::status(directory_ / "天气.txt").permissions(), fs::perms(0604));
}

TEST_F(ReplaceFilePosixTest, SymbolicLinkStaysAndItsTargetIsReplaced) {
  fs::create_directory(directory_ / "real");
  std::ofstream(directory_ / "real" / "forecast.txt") << "old\n";
  fs::create_symlink("real/forecast.txt", directory_ / "天气.txt");
  write_days();
  EXPECT_TRUE(fs::is_symlink(directory_ / "天气.txt"));
  EXPECT_EQ(read_bytes(directory_ / "real" / "forecast.txt"), expected_);
  EXPECT_EQ(entries(), (std::vector<std::string>{"real", "天气.txt"}));
}

TEST_F(ReplaceFilePosixTest, DanglingLinkCreatesItsTarget) {
  fs::create_symlink("target.txt", directory_ / "天气.txt");
  write_days();
  EXPECT_TRUE(fs::is_symlink(directory_ / "天气.txt"));
  EXPECT_EQ(read_bytes(directory_ / "target.txt"), expected_);
}

// A file of two names is written in place, so both names show the new
// forecast; written in place, a longer old file must not keep its tail.
TEST_F(ReplaceFilePosixTest, FileWithASecondNameIsWrittenInPlaceWhole) {
  std::ofstream(directory_ / "天气.txt") << std::string(4096, 'o') << "\n";
  fs::create_hard_link(directory_ / "天气.txt", directory_ / "other-name.txt");
  struct stat before {};
  ASSERT_EQ(stat((directory_ / "天气.txt").c_str(), &before), 0);
  write_days();
  struct stat after {};
  ASSERT_EQ(stat((directory_ / "天气.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(read_bytes(directory_ / "天气.txt"), expected_);
  EXPECT_EQ(read_bytes(directory_ / "other-name.txt"), expected_);
  EXPECT_EQ(entries(), (std::vector<std::string>{"other-name.txt", "天气.txt"}));
}

// The kernel's access control list is an extended attribute too; both are
// carried over where the file system keeps them.
TEST_F(ReplaceFilePosixTest, ReplacedFileKeepsItsAccessControlListAndExtendedAttributes) {
  const fs::path file = directory_ / "天气.txt";
  std::ofstream(file) << "old\n";
  fs::permissions(file, fs::perms(0640));
  const std::string user_value = "kept value";
  if (setxattr(file.c_str(), "user.tianqi.test", user_value.data(), user_value.size(), 0) != 0) {
    GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
  }
  // Read and write for user 12345 beside the owner, behind a mask of read
  // only (the group bits of 0640), in the kernel's format.
  const std::string acl = access_control_list({{kUserObject, 6, kNoId},
                                               {kNamedUser, 6, 12345},
                                               {kGroupObject, 4, kNoId},
                                               {kMask, 4, kNoId},
                                               {kOther, 0, kNoId}});
  if (setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    ADD_FAILURE() << "no access control list here: " << std::strerror(errno);
  }
  write_days();
  EXPECT_EQ(read_bytes(file), expected_);
  char value[64] = {};
  const ssize_t length = getxattr(file.c_str(), "user.tianqi.test", value, sizeof value);
  EXPECT_EQ(std::string(value, length > 0 ? static_cast<size_t>(length) : 0), user_value);
  char after[256] = {};
  const ssize_t size = getxattr(file.c_str(), "system.posix_acl_access", after, sizeof after);
  ASSERT_GT(size, 0) << std::strerror(errno);
  EXPECT_EQ(std::string(after, static_cast<size_t>(size)), acl);
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
  EXPECT_EQ(entries(), std::vector<std::string>{"天气.txt"});
}

}  // namespace
}  // namespace tianqi
