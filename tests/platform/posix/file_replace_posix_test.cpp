// What the POSIX writer keeps: mode bits, links, other names of the file,
// the access control list and extended attributes; the old contents when
// writing in place fails; the files of others when clearing leftovers.

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "file_replace/replace_sequence.h"
#include "file_replace/temporary_name.h"
#include "forecast/forecast_file.h"
#include "platform/file_replace.h"
#include "platform/posix/attribute_errors.h"
#include "support/test_files.h"

namespace tianqi::platform {
namespace {

namespace fs = std::filesystem;

using file_replace::temporary_name;
using test::read_bytes;

// The writer, through this system's steps.
void replace_file(const std::string& path, std::string_view contents) {
  file_replace::replace_file(path, contents, *make_replace_steps(path));
}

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

TEST(AttributeErrorsTest, WhatEachErrorMeansForTheCopy) {
  using Kind = AttributeAccess::Kind;
  struct Case {
    int error;
    Kind kind;
  };
  const Case cases[] = {
      {ENOTSUP, Kind::unsupported}, {EOPNOTSUPP, Kind::unsupported},
      {EACCES, Kind::unreadable},   {ENODATA, Kind::gone},
      {EPERM, Kind::other},         {EIO, Kind::other},
      {ENOSPC, Kind::other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(posix::attribute_error_kind(static_cast<unsigned long>(c.error)), c.kind)
        << std::strerror(c.error);
  }
}

constexpr uid_t kNobody = 65534;

bool become_nobody() {
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

// What a child process reports; `skipped` when it could not set itself up.
struct ChildReport {
  bool skipped = false;
  std::string text;
};

// Thrown inside the child when the system does not allow the setting up.
struct CannotSetUp {
  std::string why;
};

// Runs `scenario` in a child process, which may change its limits, its user
// and its mounts without touching this one, for at most 30 s.
ChildReport in_child(const std::function<std::string()>& scenario) {
  int channel[2];
  if (pipe(channel) != 0) return {true, "no pipe"};
  const pid_t pid = fork();
  if (pid < 0) return {true, "no fork"};
  if (pid == 0) {
    close(channel[0]);
    alarm(30);
    std::string text;
    int code = 0;
    try {
      text = scenario();
    } catch (const CannotSetUp& e) {
      text = e.why;
      code = 77;
    } catch (const std::exception& e) {
      text = std::string("unexpected: ") + e.what();
    }
    for (std::string_view rest = text; !rest.empty();) {
      const ssize_t n = write(channel[1], rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
    _exit(code);
  }
  close(channel[1]);
  ChildReport report;
  char buffer[4096];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    report.text.append(buffer, static_cast<size_t>(n));
  }
  close(channel[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  report.skipped = WIFEXITED(status) && WEXITSTATUS(status) == 77;
  if (!WIFEXITED(status))
    report.text += " [child ended by signal " + std::to_string(WTERMSIG(status)) + "]";
  return report;
}

void write_proc_file(const char* path, const std::string& text) { std::ofstream(path) << text; }

// Mounts a tmpfs of 64 KB on `directory`, seen by this process only.
void mount_small_file_system(const fs::path& directory) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid == 0) {
    if (unshare(CLONE_NEWNS) != 0) throw CannotSetUp{"no mount namespace here"};
  } else {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) throw CannotSetUp{"no user namespace here"};
    write_proc_file("/proc/self/setgroups", "deny");
    write_proc_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    write_proc_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tianqi-test", directory.c_str(), "tmpfs", 0, "size=64k") != 0) {
    throw CannotSetUp{std::string("cannot mount a small tmpfs: ") + std::strerror(errno)};
  }
}

// Fills the file system of `directory` until it has no room left.
void fill(const fs::path& directory) {
  const int fd = open((directory / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const std::string block(4096, 'f');
  while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
  }
  // The last partial block.
  while (fd >= 0 && write(fd, block.data(), 1) > 0) {
  }
  if (fd >= 0) close(fd);
}

// Writing in place must not cost the old forecast when the new one does not
// fit: a second hard link, or a file whose owner a new file could not get,
// under a file-size limit or on a full file system.
struct KeptCase {
  const char* name;
  bool full_disk;   // else a file-size limit of 0 bytes
  bool root_owned;  // root's file, mode 0666, written by uid 65534; else one with a second name
  const char* error;
};

const KeptCase kKeptCases[] = {
    {"second_link_size_limit", false, false, "File too large"},
    {"second_link_full_disk", true, false, "No space left on device"},
    {"root_owned_size_limit", false, true, "File too large"},
    {"root_owned_full_disk", true, true, "No space left on device"},
};

class InPlaceFailureTest : public ReplaceFilePosixTest,
                           public testing::WithParamInterface<KeptCase> {};

TEST_P(InPlaceFailureTest, LeavesTheOldFileWholeUnderEveryName) {
  const KeptCase& c = GetParam();
  std::string old = "[天气预报]\n";
  for (int day = 10; day < 17; ++day) old += std::to_string(day) + "日 晴转多云 7/-3℃ 北风 3级\n";
  const std::string contents = "[天气预报]\n" + std::string(8192, 'n') + "\n";
  const fs::path file = directory_ / "天气.txt";
  const fs::path other = directory_ / "link.txt";
  const ChildReport report = in_child([&] {
    if (c.root_owned && geteuid() != 0) throw CannotSetUp{"needs root to give the file away"};
    if (c.full_disk) mount_small_file_system(directory_);
    test::write_bytes(file, old);
    if (c.root_owned) {
      if (chmod(file.c_str(), 0666) != 0 || chmod(directory_.c_str(), 0777) != 0) {
        throw CannotSetUp{"chmod failed"};
      }
    } else {
      fs::create_hard_link(file, other);
    }
    if (c.full_disk) fill(directory_);
    if (!c.full_disk) {
      const struct rlimit none { 0, 0 };
      if (setrlimit(RLIMIT_FSIZE, &none) != 0) throw CannotSetUp{"no file-size limit"};
    }
    if (c.root_owned && !become_nobody()) throw CannotSetUp{"cannot switch to uid 65534"};
    std::string message = "no failure";
    try {
      replace_file(file.string(), contents);
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    return message + "\n--\n" + read_bytes(file) + "--\n" +
           (c.root_owned ? old : read_bytes(other));
  });
  if (report.skipped) GTEST_SKIP() << report.text;
  const std::string kept = "\n--\n" + old + "--\n" + old;
  ASSERT_GE(report.text.size(), kept.size()) << report.text;
  const std::string message = report.text.substr(0, report.text.size() - kept.size());
  EXPECT_EQ(report.text.substr(message.size()), kept) << report.text;
  EXPECT_NE(message.find("cannot write " + file.string() + ": "), std::string::npos) << message;
  EXPECT_NE(message.find(c.error), std::string::npos) << message;
  EXPECT_EQ(message.find("put back"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Limits, InPlaceFailureTest, testing::ValuesIn(kKeptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder the user may not write to, holding a forecast file the user may:
// written in place, as `echo >>` would. With no file yet, there is nothing
// to write in place, and the folder's refusal is the failure.
TEST_F(ReplaceFilePosixTest, AFolderThatRefusesNewFilesGetsTheFileWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to uid 65534";
  struct Case {
    const char* name;
    bool file_exists;
    const char* report;
  };
  const Case cases[] = {
      {"writable_file", true, "written in place"},
      {"no_file_yet", false, "creating a temporary file: Permission denied"},
  };
  const fs::path file = directory_ / "天气.txt";
  ASSERT_EQ(chmod(directory_.c_str(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    ino_t before = 0;
    if (c.file_exists) {
      test::write_bytes(file, "old\n" + std::string(2000, 'o'));
      ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
      struct stat st {};
      ASSERT_EQ(stat(file.c_str(), &st), 0);
      before = st.st_ino;
    }
    const ChildReport report = in_child([&] {
      if (!become_nobody()) throw CannotSetUp{"cannot switch to uid 65534"};
      try {
        replace_file(file.string(), expected_);
      } catch (const std::runtime_error& e) {
        return std::string(e.what());
      }
      struct stat st {};
      stat(file.c_str(), &st);
      return std::string(st.st_ino == before ? "written in place" : "replaced");
    });
    if (report.skipped) GTEST_SKIP() << report.text;
    EXPECT_NE(report.text.find(c.report), std::string::npos) << report.text;
    if (c.file_exists) {
      EXPECT_EQ(read_bytes(file), expected_);
    }
    EXPECT_EQ(entries(),
              c.file_exists ? std::vector<std::string>{"天气.txt"} : std::vector<std::string>{});
  }
}

// The clean-up of leftovers, run by uid 65534 in a folder everyone may write
// to (no sticky bit): only a regular file of one name that is the user's own
// is removed, whatever the others are called.
TEST_F(ReplaceFilePosixTest, TheCleanUpRemovesOnlyTheUsersOwnLeftovers) {
  enum Kind { own_file, other_users_file, second_link, symbolic_link, fifo };
  struct Case {
    const char* name;
    Kind kind;
    bool removed;
  };
  const Case cases[] = {
      {"own_file", own_file, true},
      {"other_users_file", other_users_file, false},
      {"second_link", second_link, false},
      {"symbolic_link", symbolic_link, false},
      {"fifo", fifo, false},
  };
  const bool root = geteuid() == 0;
  const std::string name = temporary_name(5);
  ASSERT_EQ(chmod(directory_.c_str(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind == other_users_file && !root) continue;  // needs two users
    const fs::path folder = directory_ / c.name;
    fs::create_directory(folder);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    const fs::path leftover = folder / name;
    test::write_bytes(folder / "target.txt", "data");
    switch (c.kind) {
      case own_file:
      case other_users_file:
        test::write_bytes(leftover, "x");
        break;
      case second_link:
        test::write_bytes(leftover, "x");
        fs::create_hard_link(leftover, folder / "kept.txt");
        break;
      case symbolic_link:
        fs::create_symlink("target.txt", leftover);
        break;
      case fifo:
        ASSERT_EQ(mkfifo(leftover.c_str(), 0644), 0);
        break;
    }
    if (root && c.kind != other_users_file) {
      ASSERT_EQ(lchown(leftover.c_str(), kNobody, kNobody), 0);
    }
    const timespec hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, leftover.c_str(), hour_ago, AT_SYMLINK_NOFOLLOW), 0);

    const ChildReport report = in_child([&] {
      if (root && !become_nobody()) throw CannotSetUp{"cannot switch to uid 65534"};
      replace_file((folder / "天气.txt").string(), expected_);
      return std::string("written");
    });
    if (report.skipped) GTEST_SKIP() << report.text;
    EXPECT_EQ(report.text, "written");
    struct stat st {};
    EXPECT_EQ(lstat(leftover.c_str(), &st) != 0, c.removed);
    EXPECT_EQ(read_bytes(folder / "target.txt"), "data");
  }
}

// A file mounted over the name, as a container is handed one, cannot be
// renamed over: it is written in place, and the mounted file shows the forecast.
TEST_F(ReplaceFilePosixTest, AMountedFileIsWrittenInPlace) {
  const fs::path file = directory_ / "天气.txt";
  const fs::path source = directory_ / "handed-in.txt";
  test::write_bytes(file, "");
  test::write_bytes(source, "old\n" + std::string(3000, 'o'));
  const ChildReport report = in_child([&] {
    if (geteuid() != 0) throw CannotSetUp{"needs root for a mount namespace of its own"};
    if (unshare(CLONE_NEWNS) != 0) throw CannotSetUp{"no mount namespace here"};
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(source.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      throw CannotSetUp{std::string("cannot bind-mount a file: ") + std::strerror(errno)};
    }
    std::string message = "written";
    try {
      replace_file(file.string(), expected_);
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    const std::string seen = read_bytes(file);
    umount(file.c_str());
    return message + "\n--\n" + seen;
  });
  if (report.skipped) GTEST_SKIP() << report.text;
  EXPECT_EQ(report.text, "written\n--\n" + expected_);
  EXPECT_EQ(read_bytes(source), expected_);
  EXPECT_EQ(entries(), (std::vector<std::string>{"handed-in.txt", "天气.txt"}));
}

// A link in a sticky folder everyone may write to, made by another user, is
// not followed: the kernel would refuse it to open(2) (fs.protected_symlinks),
// and the writer refuses it too, so it cannot be made to write elsewhere.
TEST_F(ReplaceFilePosixTest, ALinkOfAnotherUserInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a link of another user";
  const fs::path shared = directory_ / "shared";
  const fs::path victim = directory_ / "victim.txt";
  fs::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  test::write_bytes(victim, "not a forecast\n");
  struct Case {
    const char* name;
    uid_t link_owner;
    bool followed;
  };
  const Case cases[] = {
      {"another_users_link", kNobody, false},
      {"own_link", 0, true},
  };
  std::ifstream protection("/proc/sys/fs/protected_symlinks");
  int kernel_protects = 0;
  protection >> kernel_protects;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_bytes(victim, "not a forecast\n");
    const fs::path link = shared / "天气.txt";
    fs::remove(link);
    fs::create_symlink(victim, link);
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
    if (kernel_protects == 1) {
      // The kernel's own answer, for the same link.
      const int fd = open(link.c_str(), O_WRONLY | O_CLOEXEC);
      EXPECT_EQ(fd >= 0, c.followed) << std::strerror(errno);
      if (fd >= 0) close(fd);
    }
    std::string message;
    try {
      replace_file(link.string(), expected_);
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    if (c.followed) {
      EXPECT_EQ(message, "");
      EXPECT_EQ(read_bytes(victim), expected_);
    } else {
      EXPECT_EQ(message,
                "cannot write " + link.string() + ": following the link: " + std::strerror(EACCES));
      EXPECT_EQ(read_bytes(victim), "not a forecast\n");
    }
    EXPECT_TRUE(fs::is_symlink(link));
  }
}

// A run waits while another holds the folder's lock, and writes once it is
// let go; the old file is whole all the while.
TEST_F(ReplaceFilePosixTest, ARunWaitsForTheOneThatIsWriting) {
  const fs::path file = directory_ / "天气.txt";
  test::write_bytes(file, "old\n");
  const int folder = open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(flock(folder, LOCK_EX | LOCK_NB), 0);
  std::future<std::string> writing = std::async(std::launch::async, [&] {
    try {
      replace_file(file.string(), expected_);
      return std::string("written");
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
  });
  EXPECT_EQ(writing.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
  EXPECT_EQ(read_bytes(file), "old\n");
  close(folder);
  EXPECT_EQ(writing.get(), "written");
  EXPECT_EQ(read_bytes(file), expected_);
}

}  // namespace
}  // namespace tianqi::platform
