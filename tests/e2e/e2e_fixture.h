#pragma once

// Running the built program in a fresh temporary directory against the fake
// forecast site, and what the tests compare its output with.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_site.h"

namespace tianqi::test {

inline constexpr const char* kForecastFileName = "天气.txt";
inline constexpr const char* kConfigFileName = "opconfig.ini";
inline constexpr const char* kSiteHost = FORECAST_SITE_HOST;
inline constexpr const char* kCode = "101010100";
inline constexpr const char* kNoForecastLine = "没有获取到任何天气预报信息";
inline constexpr const char* kIncompleteLine = "未能找到所有必要信息，跳过此条目...";
inline constexpr const char* kProcessingErrorPrefix = "处理过程中出现错误: ";
inline constexpr const char* kProcessingErrorSuffix = ". 跳过此条目...";

// The program under test and how it is started. By default the host build's
// program; these environment variables of the test process change that:
//   TIANQI_E2E_PROGRAM   the program to run (e.g. build/windows/tianqi.exe)
//   TIANQI_E2E_LAUNCHER  words put before it (e.g. "cmake/wine-run PREFIX")
//   TIANQI_E2E_SYSTEM    "windows" for a Windows program (under Wine): its file
//                        lines end with CR LF, it shows the working directory
//                        as Wine's Z: drive, and it runs in a zh_CN.UTF-8
//                        locale, so that its console code page is 936, whose
//                        output the runner turns back into UTF-8.
struct ProgramUnderTest {
  std::vector<std::string> command;  // the launcher's words, then the program
  bool windows = false;
};
const ProgramUnderTest& program_under_test();

// Skips a test of POSIX behaviour when the program is a Windows one.
#define SKIP_FOR_WINDOWS_PROGRAM(what)                                                 \
  if (::tianqi::test::program_under_test().windows) {                                  \
    GTEST_SKIP() << "a Windows program has no " << what << "; this case is for POSIX"; \
  }

// The text of the forecast file holding `lines`, with the program's line terminator.
std::string file_text(const std::vector<std::string>& lines);

// How localedef compiles a locale for LOCPATH.
struct LocaleRecipe {
  std::string name;     // the LC_ALL value, e.g. "zh_CN.GB18030"
  std::string charmap;  // what `locale charmap` answers in it
  // localedef's options but the output directory; may first write files into `build`.
  std::function<std::string(const std::filesystem::path& build)> options;
};

// The recipe's locale compiled for LOCPATH, kept in the build tree; empty
// with `why_not` set when it cannot be built.
std::filesystem::path compiled_locale(const LocaleRecipe& recipe, std::string& why_not);

// Output of a shell command, or "" when it fails.
std::string command_output(const std::string& command);
// `path` in single quotes for a shell command.
std::string quoted(const std::filesystem::path& path);

// Where the child's standard output goes.
enum class StdoutTo {
  pipe,         // captured in RunResult::out
  dev_full,     // every write fails with ENOSPC
  reader_gone,  // a pipe whose reader closed before the child started: EPIPE
};

struct RunOptions {
  std::vector<std::string> args{};
  // http_proxy of the child; unset means the fixture's site, "" means none.
  std::optional<std::string> http_proxy{};
  // NAME=VALUE entries added last, replacing inherited ones of the same name.
  std::vector<std::string> env{};
  std::optional<mode_t> umask{};
  std::optional<rlim_t> file_size_limit{};  // RLIMIT_FSIZE; SIGXFSZ keeps its default action
  std::chrono::seconds time_limit{30};      // the child is killed after this
  bool merge_output = false;  // standard error into the standard output pipe, as a terminal shows
  bool as_nobody = false;     // run as uid/gid 65534 (for a root test process)
  StdoutTo stdout_to = StdoutTo::pipe;
  // Signals the child starts with ignored, as under nohup; the rest start with
  // their default action.
  std::vector<int> ignored_signals{};
};

struct RunResult {
  int exit_status = -1;  // -1 when the child did not exit normally
  int term_signal = 0;
  bool timed_out = false;
  std::string out;
  std::string err;
  std::chrono::duration<double> elapsed{};
};

// Runs the program in `dir` with stdin from /dev/null, both output streams
// captured, LC_ALL=C.UTF-8 (for a Windows program zh_CN.UTF-8, its output
// turned from code page 936 into UTF-8), and no proxy settings but those of
// `options`.
// A child that outlives the time limit is killed and the test fails.
RunResult run_program(const std::filesystem::path& dir, const RunOptions& options);

// Whether a child switched to uid/gid 65534 can execute the program; when not, `why_not` says so.
bool nobody_can_run_program(std::string& why_not);

// Environment entries that preload a library into the program whose fsync
// fails with EIO ("eio") or first sends the process a signal ("signal:N").
std::vector<std::string> fsync_shim_env(const std::string& mode);

std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, std::string_view bytes);
std::string data_file(const std::string& name);  // bytes of tests/data/<name>

// Each line followed by "\n".
std::string join_lines(const std::vector<std::string>& lines);
// Lines of `text`, which must end with "\n" (a last unterminated line is kept).
std::vector<std::string> split_lines(std::string_view text);

// What a run against either sample page prints after its first three lines,
// and the file it writes (with the program's line terminator).
const std::vector<std::string>& sample_success_lines();
const std::string& sample_forecast_file();

bool is_processing_error(std::string_view line);
// Exactly one line, starting "tianqi: " and saying something after it.
::testing::AssertionResult is_one_diagnostic(const std::string& err);

std::string page_path(std::string_view code);  // "/weather/CODE.shtml"

// A port of 127.0.0.1 that refuses connections: bound, so nobody else takes
// it while the test runs, but not listening.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  std::uint16_t port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:PORT"

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// `text` with each "{NAME}" of `ports` replaced by 127.0.0.1:PORT, for proxy
// settings and the messages naming them.
std::string with_ports(std::string text, const std::map<std::string, std::uint16_t>& ports);

// A port of 127.0.0.1 that never completes a connection: it listens, but its
// queue of pending connections is kept full, so a new one waits unanswered.
class UnansweredPort {
 public:
  UnansweredPort();  // throws when the queue does not fill
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::vector<int> waiting_;  // the connections that fill the queue
  std::uint16_t port_ = 0;
};

// Builds forecast pages with the structure of the real site.
struct Day {
  std::string date;
  std::string condition;
  std::string high;
  std::string low;
  std::string wind_direction;
  std::string wind_level;

  std::string entry() const;         // an "li.sky" element
  std::string success_line() const;  // "成功获取: ..."
  std::string file_line() const;     // the line in the forecast file
};
std::vector<Day> numbered_days(int count);  // distinct complete days
std::string forecast_page(const std::vector<std::string>& entries);
std::string html_escape(std::string_view text);

// A fresh temporary directory per test, the fake site, and the program runner.
class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path path(const std::string& name) const { return dir_ / name; }
  // The working directory as the program shows it.
  std::string shown_directory() const;
  void write_config(std::string_view text) const;  // UTF-8 text, saved in the system's encoding
  void write_default_config() const;               // [locity] code = kCode
  void write_file(const std::string& name, std::string_view bytes) const;
  std::string read_file(const std::string& name) const;
  std::vector<std::string> listing() const;  // names in the directory, sorted

  RunResult run(RunOptions options = {}) const;
  // The first three lines of every run that gets as far as the request.
  std::vector<std::string> preamble(std::string_view code = kCode) const;
  // Serves `page` under the default code's path.
  void serve_page(std::string page) { site_.serve(page_path(kCode), Response::page(page)); }

  std::filesystem::path dir_;
  FakeSite site_;
};

}  // namespace tianqi::test
