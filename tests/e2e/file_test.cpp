// How the forecast file is replaced: links stay links, owner, group and mode
// bits are kept or follow the umask, and what is not a regular file is
// written as it is rather than replaced.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e_fixture.h"
#include "file_replace/journal.h"
#include "hints.h"
#include "program_output.h"
#include "program_runner.h"
#include "test_files.h"

namespace tianqi::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string kOld = "[天气预报]\n15日（昨天） 晴 1/-1℃ 北风 <3级\n";

// Links lead to the file that is replaced; a relative target is read from
// the folder of the link that holds it, not that of the first link.
struct LinkCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> links;  // link, target it holds
  std::string target;     // the file replaced, under the working directory
  bool absolute = false;  // the first link holds the target's absolute path
};

const LinkCase kLinkCases[] = {
    {"same_directory", {{kForecastFileName, "real.txt"}}, "real.txt"},
    {"subdirectory", {{kForecastFileName, "sub/real.txt"}}, "sub/real.txt"},
    {"absolute_path", {{kForecastFileName, ""}}, "elsewhere/real.txt", true},
    {"chain_relative_to_each_link", {{kForecastFileName, "sub/b"}, {"sub/b", "c"}}, "sub/c"},
};

// Every file under `top`, relative to it, sorted.
Lines files_under(const fs::path& top) {
  Lines names;
  for (const auto& e : fs::recursive_directory_iterator(top)) {
    if (!e.is_directory()) names.push_back(e.path().lexically_relative(top).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class LinkedFileTest : public E2eTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkedFileTest, StaysALinkAndItsTargetIsReplaced) {
  SKIP_FOR_WINDOWS_PROGRAM("symbolic links");
  const LinkCase& c = GetParam();
  write_default_config();
  serve_page(data_file("sample-7d.html"));
  const fs::path target = dir_ / c.target;
  fs::create_directories(target.parent_path());
  write_bytes(target, kOld);
  Lines expected{kConfigFileName, c.target};
  for (const auto& [link, text] : c.links) {
    fs::create_directories(path(link).parent_path());
    fs::create_symlink(c.absolute ? target.string() : text, path(link));
    expected.push_back(link);
  }
  std::sort(expected.begin(), expected.end());

  const RunResult r = run();

  EXPECT_EQ(r.exit_status, 0) << r.err;
  for (const auto& [link, text] : c.links) EXPECT_TRUE(fs::is_symlink(path(link))) << link;
  EXPECT_EQ(read_bytes(target), sample_forecast_file());
  // Nothing else written, and no temporary file left beside a link or the target.
  EXPECT_EQ(files_under(dir_), expected);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkedFileTest, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ModeCase {
  const char* name;
  std::optional<mode_t> existing;  // mode of a file from an earlier run, if any
  mode_t umask;
  mode_t expected;
  bool needs_root = false;  // only root may write the old file
};

const ModeCase kModeCases[] = {
    {"new_umask_022", std::nullopt, 022, 0644},
    {"new_umask_077", std::nullopt, 077, 0600},
    {"new_umask_000", std::nullopt, 0, 0666},
    {"new_umask_027", std::nullopt, 027, 0640},
    {"replaced_0600_umask_022", 0600, 022, 0600},
    {"replaced_0640_umask_077", 0640, 077, 0640},
    {"replaced_0666_umask_077", 0666, 077, 0666},
    {"replaced_0604_umask_000", 0604, 0, 0604},
    {"replaced_04755_umask_022", 04755, 022, 04755},
    {"replaced_02640_umask_022", 02640, 022, 02640},
    {"replaced_01644_umask_022", 01644, 022, 01644},
    {"replaced_0444_by_root", 0444, 022, 0444, true},
};

class FileModeTest : public E2eTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FileModeTest, PermissionBits) {
  SKIP_FOR_WINDOWS_PROGRAM("permission bits");
  const ModeCase& c = GetParam();
  if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "only root may write the old file";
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

// The owner and group of a replaced file stay. Where the user who runs the
// program may not give a new file the old ones, the old file is written in place.
struct OwnerCase {
  const char* name;
  uid_t owner;
  gid_t group;
  mode_t mode;
  bool as_nobody;               // run as uid/gid 65534, who owns the directory; else as root
  bool in_place;                // the old file keeps its inode
  bool folder_writable = true;  // else the folder stays root's, mode 0755
};

constexpr uid_t kNobody = 65534;

const OwnerCase kOwnerCases[] = {
    {"other_user_run_by_root", 12345, 23456, 0644, false, false},
    {"nobody_run_by_root", kNobody, kNobody, 0600, false, false},
    {"root_file_run_by_user", 0, 0, 0666, true, true},
    {"root_group_run_by_user", kNobody, 0, 0664, true, true},
    {"own_file_run_by_user", kNobody, kNobody, 0644, true, false},
    // Writable as `echo >>` would find it, in a folder that takes no new file.
    {"own_file_root_folder_run_by_user", kNobody, kNobody, 0644, true, true, false},
};

class FileOwnerTest : public E2eTest, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(FileOwnerTest, OwnerAndGroupStay) {
  SKIP_FOR_WINDOWS_PROGRAM("POSIX file owners");
  const OwnerCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  if (std::string why_not; c.as_nobody && !nobody_can_run_program(why_not)) {
    GTEST_SKIP() << why_not;
  }
  write_default_config();
  serve_page(data_file("sample-7d.html"));
  // Longer than the new forecast: written in place, it must lose its tail.
  write_file(kForecastFileName, kOld + std::string(4096, '#') + "\n");
  ASSERT_EQ(chown(path(kForecastFileName).c_str(), c.owner, c.group), 0);
  ASSERT_EQ(chmod(path(kForecastFileName).c_str(), c.mode), 0);
  if (c.as_nobody && c.folder_writable) {
    ASSERT_EQ(chown(dir_.c_str(), kNobody, kNobody), 0);
  } else if (c.as_nobody) {
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  }
  struct stat before {};
  ASSERT_EQ(stat(path(kForecastFileName).c_str(), &before), 0);

  const RunResult r = run({.as_nobody = c.as_nobody});

  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(kForecastFileName), sample_forecast_file());
  struct stat after {};
  ASSERT_EQ(stat(path(kForecastFileName).c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, c.owner);
  EXPECT_EQ(after.st_gid, c.group);
  EXPECT_EQ(after.st_mode & 07777, c.mode) << std::oct << (after.st_mode & 07777);
  EXPECT_EQ(after.st_ino == before.st_ino, c.in_place);
  EXPECT_EQ(listing(), (Lines{kConfigFileName, kForecastFileName}));
}

INSTANTIATE_TEST_SUITE_P(Owners, FileOwnerTest, ::testing::ValuesIn(kOwnerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A forecast file that is, after links, a FIFO or a device is opened and
// written like any writer would; the node itself stays.
struct NodeCase {
  const char* name;
  bool fifo;                 // else a character device like /dev/null
  bool linked;               // the forecast file is a link to the node
  bool late_reader = false;  // the FIFO's reader comes a second after the program starts
};

const NodeCase kNodeCases[] = {
    {"fifo", true, false},
    {"link_to_fifo", true, true},
    {"link_to_null_device", false, true},
    {"fifo_read_late", true, false, true},
};

// Opens the FIFO after `delay` and reads it until its writer closes it, for
// at most 20 s.
std::string read_fifo_late(const fs::path& fifo, std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "open failed: " + std::string(std::strerror(errno));
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool writer_seen = false;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    poll(&ready, 1, 100);
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      received.append(buffer, static_cast<size_t>(n));
      writer_seen = true;
    } else if (n == 0 && writer_seen) {
      break;  // the writer closed it
    } else if (n == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // no writer yet
    }
  }
  close(fd);
  return received;
}

class SpecialFileTest : public E2eTest, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(SpecialFileTest, IsWrittenNotReplaced) {
  SKIP_FOR_WINDOWS_PROGRAM("FIFOs or device files");
  const NodeCase& c = GetParam();
  write_default_config();
  serve_page(data_file("sample-7d.html"));
  const fs::path node = c.linked ? path("node") : path(kForecastFileName);
  if (c.fifo) {
    ASSERT_EQ(mkfifo(node.c_str(), 0644), 0);
  } else if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  }
  if (c.linked) fs::create_symlink("node", path(kForecastFileName));
  if (c.late_reader) {
    // The program waits for its reader as any writer of a FIFO does.
    std::future<std::string> late =
        std::async(std::launch::async, read_fifo_late, node, std::chrono::milliseconds(1000));
    const RunResult r = run();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(late.get(), sample_forecast_file());
    return;
  }
  // A reader waits on the FIFO beforehand; a device must be usable at all.
  const int reader = open(node.c_str(), (c.fifo ? O_RDONLY : O_WRONLY) | O_NONBLOCK | O_CLOEXEC);
  if (reader < 0 && !c.fifo) {
    GTEST_SKIP() << "device nodes do not work here: " << std::strerror(errno);
  }
  ASSERT_GE(reader, 0) << std::strerror(errno);

  const RunResult r = run();

  std::string received;
  char buffer[4096];
  for (ssize_t n; c.fifo && (n = read(reader, buffer, sizeof buffer)) > 0;)
    received.append(buffer, n);
  close(reader);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(lstat(node.c_str(), &st), 0);
  EXPECT_EQ(c.fifo ? S_ISFIFO(st.st_mode) : S_ISCHR(st.st_mode), true) << std::oct << st.st_mode;
  if (c.fifo) {
    EXPECT_EQ(received, sample_forecast_file());
  }
  EXPECT_EQ(fs::is_symlink(path(kForecastFileName)), c.linked);
  Lines expected{kConfigFileName, kForecastFileName};
  if (c.linked) expected.insert(expected.begin(), "node");
  EXPECT_EQ(listing(), expected);
}

INSTANTIATE_TEST_SUITE_P(Nodes, SpecialFileTest, ::testing::ValuesIn(kNodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A forecast page of `count` days with conditions `length` characters long,
// and the file a run writes from it.
std::pair<std::string, std::string> forecast_of(int count, int length) {
  std::vector<std::string> entries;
  std::string file = "[天气预报]\n";
  for (Day day : numbered_days(count)) {
    for (int i = 0; i < length; ++i) day.condition += "晴";
    entries.push_back(day.entry());
    file += day.file_line() + "\n";
  }
  return {forecast_page(entries), file};
}

// Waits up to 20 s for `file` to appear.
bool appears(const fs::path& file) {
  for (int i = 0; i < 2000; ++i) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Two runs on a file of two names, which is written in place: run A, with
// seven long days, is held just before it cuts the file to its new length;
// run B, with one short day, starts meanwhile. B waits for A, then writes.
class RunsAtOnceTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    std::tie(long_page_, long_file_) = forecast_of(7, 300);
    std::tie(short_page_, short_file_) = forecast_of(1, 0);
    site_.serve(page_path("1"), Response::page(long_page_));
    site_.serve(page_path("2"), Response::page(short_page_));
    write_file(kForecastFileName, kOld);
    fs::create_hard_link(path(kForecastFileName), path("other.txt"));
    write_config("[locity]\ncode = 1\n");
  }
  // Run A, held before the cut until control/go exists.
  std::future<RunResult> start_held_run() {
    RunOptions options{.env = fsync_shim_env("as-is")};
    options.env.push_back("TIANQI_TEST_FTRUNCATE=" + control_.path().string());
    return std::async(std::launch::async, [this, options] { return run(options); });
  }
  // Run A, held, then sent `signal`; a failure to get there is recorded,
  // and the caller stops on HasFailure().
  std::future<RunResult> signal_held_run(int signal) {
    std::future<RunResult> a = start_held_run();
    if (!appears(control_.path() / "reached")) {
      ADD_FAILURE() << "run A never reached the cut";
      return a;
    }
    const pid_t pid = std::stoi(read_bytes(control_.path() / "reached"));
    if (pid <= 1 || kill(pid, signal) != 0) ADD_FAILURE() << "cannot signal run A, pid " << pid;
    return a;
  }

  const ScratchDirectory control_{"tianqi-control-"};
  std::string long_page_, long_file_, short_page_, short_file_;
};

TEST_F(RunsAtOnceTest, TwoRunsAtOnceLeaveOneWholeForecast) {
  SKIP_FOR_WINDOWS_PROGRAM("library preloaded to hold a run before it cuts the file");
  std::future<RunResult> a = start_held_run();
  ASSERT_TRUE(appears(control_.path() / "reached"));
  write_config("[locity]\ncode = 2\n");
  std::future<RunResult> b = std::async(std::launch::async, [this] { return run({}); });
  // B waits for A's lock rather than writing under it.
  EXPECT_EQ(b.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
  write_bytes(control_.path() / "go", "");
  const RunResult ra = a.get(), rb = b.get();
  EXPECT_EQ(ra.exit_status, 0) << ra.err;
  EXPECT_EQ(rb.exit_status, 0) << rb.err;
  EXPECT_EQ(read_file(kForecastFileName), short_file_);
  EXPECT_EQ(read_file("other.txt"), short_file_);
  EXPECT_EQ(listing(), (Lines{kConfigFileName, "other.txt", kForecastFileName}));
}

const std::string kCopy = ".tianqi-" + std::string(kForecastFileName) + ".old";

// What a run says of a copy it found and did not use, and of one of its own
// it did not put back: a line, and a hint.
std::string copy_not_used(const std::string& why) {
  return "tianqi: " + std::string(kForecastFileName) + ": " + kCopy + " was not used: " + why +
         "; it is left as it is\n" + hint_line(hints::copy_not_made_here(kCopy)) + "\n";
}

std::string copy_not_put_back(const std::string& why) {
  return "tianqi: " + std::string(kForecastFileName) + ": " + kCopy +
         ", left by a run that was stopped, was not put back: " + why + "; it was removed\n" +
         hint_line(hints::stale_copy_not_put_back(kForecastFileName)) + "\n";
}

// Killed while the file is half written, a run leaves the old bytes in a
// journal beside it; the next run puts them back, says so, and writes its own.
TEST_F(RunsAtOnceTest, ARunKilledHalfWayLeavesTheOldForecastForTheNextRun) {
  SKIP_FOR_WINDOWS_PROGRAM("library preloaded to hold a run before it cuts the file");
  std::future<RunResult> a = signal_held_run(SIGKILL);
  ASSERT_FALSE(HasFailure());
  const RunResult ra = a.get();
  EXPECT_EQ(ra.term_signal, SIGKILL);
  // Half written, as any write in place is at such a moment; the old bytes are beside it.
  EXPECT_NE(read_file(kForecastFileName), kOld);
  const std::string journal = read_file(kCopy);
  const auto header = file_replace::parse_journal_header(journal);
  ASSERT_TRUE(header);
  EXPECT_EQ(journal.substr(file_replace::journal_header_size, header->file.size), kOld);
  EXPECT_EQ(journal.substr(file_replace::journal_header_size + kOld.size()), long_file_);

  write_config("[locity]\ncode = 2\n");
  const RunResult rb = run({});
  EXPECT_EQ(rb.exit_status, 0) << rb.err;
  EXPECT_EQ(rb.err, "tianqi: " + std::string(kForecastFileName) +
                        ": a run that was stopped while writing it had left it half written; "
                        "the old forecast was put back from " +
                        kCopy + "\n");
  EXPECT_EQ(read_file(kForecastFileName), short_file_);
  EXPECT_EQ(read_file("other.txt"), short_file_);
  EXPECT_EQ(listing(), (Lines{kConfigFileName, "other.txt", kForecastFileName}));
}

// A stop asked for while the file is written in place waits until the file
// is whole and its copy gone: the run then ends as the signal says, and the
// next run has nothing to put back.
TEST_F(RunsAtOnceTest, AStopDuringAWriteInPlaceEndsTheRunOnceTheCopyIsGone) {
  SKIP_FOR_WINDOWS_PROGRAM("library preloaded to hold a run before it cuts the file");
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    write_config("[locity]\ncode = 1\n");
    fs::remove(control_.path() / "reached");
    fs::remove(control_.path() / "go");
    std::future<RunResult> a = signal_held_run(signal);
    ASSERT_FALSE(HasFailure());
    write_bytes(control_.path() / "go", "");
    const RunResult ra = a.get();
    EXPECT_EQ(ra.term_signal, signal) << "exit status " << ra.exit_status << ", " << ra.err;
    EXPECT_EQ(ra.err, "");
    EXPECT_EQ(read_file(kForecastFileName), long_file_);
    EXPECT_EQ(read_file("other.txt"), long_file_);
    EXPECT_EQ(listing(), (Lines{kConfigFileName, "other.txt", kForecastFileName}));

    write_config("[locity]\ncode = 2\n");
    const RunResult rb = run({});
    EXPECT_EQ(rb.exit_status, 0) << rb.err;
    EXPECT_EQ(rb.err, "");  // nothing put back
    EXPECT_EQ(read_file(kForecastFileName), short_file_);
    EXPECT_EQ(listing(), (Lines{kConfigFileName, "other.txt", kForecastFileName}));
  }
}

// Killed half-way, and then the user deletes the half-written file: the
// copy names a file that is gone, so it is removed rather than put back
// over the new forecast, now or by any later run.
TEST_F(RunsAtOnceTest, ACopyOfAFileTheUserDeletedIsNeverPutBack) {
  SKIP_FOR_WINDOWS_PROGRAM("library preloaded to hold a run before it cuts the file");
  std::future<RunResult> a = signal_held_run(SIGKILL);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(a.get().term_signal, SIGKILL);
  ASSERT_TRUE(fs::exists(path(kCopy)));
  fs::remove(path(kForecastFileName));

  write_config("[locity]\ncode = 2\n");
  const RunResult rb = run({});
  EXPECT_EQ(rb.exit_status, 0) << rb.err;
  EXPECT_EQ(rb.err, copy_not_put_back("the file is gone"));
  EXPECT_EQ(read_file(kForecastFileName), short_file_);
  EXPECT_EQ(listing(), (Lines{kConfigFileName, "other.txt", kForecastFileName}));

  const RunResult rc = run({});
  EXPECT_EQ(rc.exit_status, 0) << rc.err;
  EXPECT_EQ(rc.err, "");
  EXPECT_EQ(read_file(kForecastFileName), short_file_);
  EXPECT_EQ(listing(), (Lines{kConfigFileName, "other.txt", kForecastFileName}));
}

// A copy found beside the file when the user has written it since: whether
// the program made it or not, it never goes back over the user's words,
// even when the run then fails to write.
TEST_F(E2eTest, AnOldCopyAndAFailingWriteLeaveTheUsersNewerFile) {
  SKIP_FOR_WINDOWS_PROGRAM("RLIMIT_FSIZE of its own");
  const std::string users_text = "[天气预报]\n我自己写的新内容\n";
  struct Case {
    const char* name;
    bool journal;  // one this program wrote, of the file before the user changed it
    std::string says;
    bool copy_stays;
  };
  const Case cases[] = {
      {"copy_not_made_here", false, copy_not_used("it holds no copy this program made"), true},
      {"journal_of_the_file_before", true, copy_not_put_back("the file has changed since"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_default_config();
    serve_page(data_file("sample-7d.html"));
    write_file(kForecastFileName, users_text);
    struct stat file {};
    ASSERT_EQ(stat(path(kForecastFileName).c_str(), &file), 0);
    const std::string copy =
        c.journal ? file_replace::journal_bytes(
                        {.device = file.st_dev,
                         .index = file.st_ino,
                         .size = 6,
                         .modified = (file.st_mtim.tv_sec - 2 * 86400) * 1'000'000'000LL},
                        "STALE\n", sample_forecast_file())
                  : "STALE\n";
    write_file(kCopy, copy);
    const auto two_days_ago = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(path(kCopy), two_days_ago);

    const RunResult r = run({.file_size_limit = 200});

    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(r.err.starts_with(c.says)) << r.err;
    EXPECT_NE(r.err.find("cannot write " + std::string(kForecastFileName)), std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(kForecastFileName), users_text);
    EXPECT_EQ(fs::exists(path(kCopy)), c.copy_stays);
    if (c.copy_stays) {
      EXPECT_EQ(read_file(kCopy), copy);
    }
    fs::remove(path(kCopy));
  }
}

// A copy that is a link to another file is never read into the forecast,
// nor is the file it leads to removed. Under Wine a Unix link looks like the
// file it leads to; the copy's header gives it away there.
TEST_F(E2eTest, ACopyThatIsALinkLeavesTheFileItLeadsTo) {
  const std::string secret = "SECRET-TOKEN=abc123\n";
  write_default_config();
  serve_page(data_file("sample-7d.html"));
  write_file(kForecastFileName, kOld);
  write_file("secret.txt", secret);
  fs::create_symlink("secret.txt", path(kCopy));

  const RunResult r = run();

  EXPECT_EQ(r.exit_status, 0) << r.err;
  const std::string says =
      "tianqi: " + std::string(kForecastFileName) + ": " + kCopy + " was not used: ";
  EXPECT_TRUE(r.err.starts_with(says)) << r.err;
  EXPECT_TRUE(r.err.ends_with(hint_line(hints::copy_not_made_here(kCopy)) + "\n")) << r.err;
  EXPECT_EQ(read_file(kForecastFileName), sample_forecast_file());
  EXPECT_EQ(read_file("secret.txt"), secret);
  EXPECT_TRUE(fs::is_symlink(path(kCopy)));
}

// A planted copy is looked at no further than its header: a sparse file of
// 1 GiB costs the run no more memory than a copy of a few bytes would.
TEST_F(E2eTest, APlantedCopyOfAGigabyteIsNotRead) {
  SKIP_FOR_WINDOWS_PROGRAM("a memory measure of its own (Wine's is larger)");
  write_default_config();
  serve_page(data_file("sample-7d.html"));
  write_file(kForecastFileName, kOld);
  const RunResult plain = run();
  ASSERT_EQ(plain.exit_status, 0) << plain.err;

  write_file(kForecastFileName, kOld);
  write_file(kCopy, "");
  fs::resize_file(path(kCopy), std::uintmax_t{1} << 30);
  const RunResult r = run();

  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, copy_not_used("it holds no copy this program made"));
  EXPECT_EQ(read_file(kForecastFileName), sample_forecast_file());
  EXPECT_EQ(fs::file_size(path(kCopy)), std::uintmax_t{1} << 30);
  // 64 MiB, or a little more than the plain run where a sanitizer's runtime needs more.
  const long limit_kib = std::max(64L * 1024, plain.max_resident_kib + 16 * 1024);
  EXPECT_LT(r.max_resident_kib, limit_kib) << "plain run: " << plain.max_resident_kib << " KiB";
}

}  // namespace
}  // namespace tianqi::test
