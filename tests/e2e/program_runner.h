#pragma once

// Starting the program under test as a child process: in a given directory,
// with the environment, limits and standard streams a test asks for, its
// output captured and a time limit enforced.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tianqi::test {

// The program under test and how it is started. By default the host build's
// program; these environment variables of the test process change that:
//   TIANQI_E2E_PROGRAM   the program to run (e.g. build/windows/tianqi.exe)
//   TIANQI_E2E_LAUNCHER  words put before it (e.g. "cmake/wine-run PREFIX")
//   TIANQI_E2E_TRANSPORT_PROBE  the same system's transport_probe
//   TIANQI_E2E_SYSTEM    "windows" for a Windows program (under Wine): its file
//                        lines end with CR LF, it shows the working directory
//                        as Wine's Z: drive, and it runs in a zh_CN.UTF-8
//                        locale, so that its console code page is 936, whose
//                        output the runner turns back into UTF-8.
struct ProgramUnderTest {
  std::vector<std::string> command;  // the launcher's words, then the program
  std::string transport_probe;       // started the same way
  bool windows = false;
};
const ProgramUnderTest& program_under_test();

// Skips a test of POSIX behaviour when the program is a Windows one.
#define SKIP_FOR_WINDOWS_PROGRAM(what)                                                 \
  if (::tianqi::test::program_under_test().windows) {                                  \
    GTEST_SKIP() << "a Windows program has no " << what << "; this case is for POSIX"; \
  }

// Where the child's standard output goes.
enum class StdoutTo {
  pipe,         // captured in RunResult::out
  dev_full,     // every write fails with ENOSPC
  reader_gone,  // a pipe whose reader closed before the child started: EPIPE
  // A small (4 KiB) pipe in non-blocking mode, as a parent that reads with
  // O_NONBLOCK hands it over; captured in RunResult::out.
  nonblocking_pipe,
};

struct RunOptions {
  std::vector<std::string> args{};
  // Words put before the program and its launcher: a command that sets up
  // where it runs (a namespace) and then executes the rest.
  std::vector<std::string> wrapper{};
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
  // The output is read only after this, so a small pipe fills before anyone reads it.
  std::chrono::milliseconds read_delay{0};
  // Signals the child starts with ignored, as under nohup; the rest start with
  // their default action.
  std::vector<int> ignored_signals{};
  // Another program of the same build to run instead (transport_probe).
  std::optional<std::string> program{};
};

struct RunResult {
  int exit_status = -1;  // -1 when the child did not exit normally
  int term_signal = 0;
  bool timed_out = false;
  std::string out;
  std::string err;
  std::chrono::duration<double> elapsed{};
  long max_resident_kib = 0;  // the child's largest resident set (getrusage), in KiB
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

// Environment entries under which the program trusts the certificate
// authority in the PEM file `authority` and no other.
std::vector<std::string> trust_env(const std::string& authority);

}  // namespace tianqi::test
