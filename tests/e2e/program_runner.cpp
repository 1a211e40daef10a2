/*
 * Runs the tested program as a child process and collects its output, exit status and resource
 * use. run_program builds arguments, environment and pipes, then forks; the child sets itself up
 * and calls execve while the parent drains both pipes until they end, the child exits or the time
 * is up. Pipe ends change hands on the way: the parent drops its write ends right after fork, and
 * read_output closes the read ends. The command comes from environment variables that are read
 * once per test process.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "child_environment.h"
#include "text_conversion.h"

namespace tianqi::test {

namespace fs = std::filesystem;

namespace {

// The pointers lead into `strings`, which must outlive the result and stay unchanged. The closing
// null is the end mark execve looks for.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

constexpr uid_t kNobody = 65534;

// Async-signal-safe: used between fork and exec.
bool become_nobody() {
  // The order matters: groups and gid go first, since after setuid the process no longer has the
  // right to change them.
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

// Splits at white space only and knows no quoting, so a path with a space becomes two words. Null
// gives no words.
std::vector<std::string> words(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text != nullptr ? text : "");
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

}  // namespace

const ProgramUnderTest& program_under_test() {
  static const ProgramUnderTest program = [] {
    ProgramUnderTest p;
    p.command = words(std::getenv("TIANQI_E2E_LAUNCHER"));
    const char* program = std::getenv("TIANQI_E2E_PROGRAM");
    // The program is the last word, behind any launcher; run_program relies on this when it swaps
    // in another one. An empty variable counts as unset.
    p.command.push_back(program != nullptr && *program != '\0' ? program : TIANQI_BINARY);
    const char* probe = std::getenv("TIANQI_E2E_TRANSPORT_PROBE");
    p.transport_probe = probe != nullptr && *probe != '\0' ? probe : TRANSPORT_PROBE;
    const char* system = std::getenv("TIANQI_E2E_SYSTEM");
    p.windows = system != nullptr && std::string_view(system) == "windows";
    return p;
  }();
  return program;
}

// Tries it in a forked child, because a process that has given up its privileges cannot take them
// back. The child answers through its exit code: 2 when the switch failed, 3 when the program is
// not executable, 0 when all is well.
bool nobody_can_run_program(std::string& why_not) {
  const pid_t pid = fork();
  if (pid < 0) {
    why_not = "fork failed";
    return false;
  }
  if (pid == 0) _exit(!become_nobody() ? 2 : access(TIANQI_BINARY, X_OK) != 0 ? 3 : 0);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gives -1, which gets the general reason below.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 2) why_not = "cannot switch to uid/gid 65534";
  if (code == 3) why_not = "uid 65534 cannot execute " TIANQI_BINARY;
  if (code != 0 && why_not.empty()) why_not = "the check for uid 65534 failed";
  return code == 0;
}

namespace {

// Reads the child's two streams into `result` until both end, or the child
// has exited and what it wrote is read: helpers it leaves running (Wine's
// services) may hold the pipes open. Kills the child at `deadline`. Returns
// whether the child was seen to exit (its status then in `status`).
bool read_output(pid_t pid, const int (&streams)[2], std::chrono::steady_clock::time_point deadline,
                 RunResult& result, int& status, struct rusage& usage) {
  pollfd fds[2] = {{streams[0], POLLIN, 0}, {streams[1], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  // streams[0] is -1 when the reader is meant to be gone; poll skips negative descriptors, so just
  // standard error is left to count.
  int open_streams = streams[0] >= 0 ? 2 : 1;
  bool exited = false;
  while (open_streams > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    // Waits at most 100 ms at a time, so that an exit is noticed even while a helper keeps the
    // pipes open. After the exit it does not wait at all and takes only what is already there.
    const int wait_ms = exited ? 0 : static_cast<int>(std::min<long long>(left.count(), 100));
    const int n = poll(fds, 2, wait_ms);
    if (n < 0 && errno != EINTR) break;
    if (n == 0 && exited) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[8192];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // End of stream or a real error retires the descriptor; -1 makes poll pass over it from
        // now on.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      }
    }
    // Looks for the exit only after a quiet round. A successful wait4 reaps the child, so the
    // caller must not wait for it again.
    if (!exited && n == 0) exited = wait4(pid, &status, WNOHANG, &usage) == pid;
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  return exited;
}

// The child's standard streams, opened before fork.
struct ChildStreams {
  // -1 marks an end that is not open. run_program closes the write ends and null_fd, read_output
  // the read ends.
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int null_fd = -1;
  int stdout_fd = -1;  // where the child's standard output goes
};

ChildStreams child_streams(StdoutTo stdout_to) {
  ChildStreams streams;
  int* out_pipe = streams.out_pipe;
  // Close-on-exec keeps these descriptors out of the program, which sees only the copies that dup2
  // makes as 0, 1 and 2, since dup2 does not pass the flag on.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(streams.err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  }
  streams.null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (streams.null_fd < 0) {
    throw std::runtime_error(std::string("/dev/null: ") + std::strerror(errno));
  }
  streams.stdout_fd = out_pipe[1];
  if (stdout_to == StdoutTo::dev_full) {
    streams.stdout_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (streams.stdout_fd < 0) {
      throw std::runtime_error(std::string("/dev/full: ") + std::strerror(errno));
    }
  }
  if (stdout_to == StdoutTo::reader_gone) {
    // Closed before the child exists, so its very first write meets no reader.
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  if (stdout_to == StdoutTo::nonblocking_pipe) {
    fcntl(out_pipe[1], F_SETPIPE_SZ, 4096);  // full after a few dozen lines
    // The mode belongs to the open file description, which dup2 and fork share, so the program's
    // standard output is non-blocking too. The read end has its own and still blocks.
    fcntl(out_pipe[1], F_SETFL, fcntl(out_pipe[1], F_GETFL) | O_NONBLOCK);
  }
  return streams;
}

// The child's side, between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_child(const RunOptions& options, const char* dir,
                             const ChildStreams& streams, char* const* argv, char* const* envp) {
  constexpr int kDefaultSignals[] = {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP};
  sigset_t none;
  sigemptyset(&none);
  // Blocked and ignored signals survive execve, so the test process's own settings are cleared
  // first. The requested ones are ignored afterwards and win over the defaults.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s : kDefaultSignals) signal(s, SIG_DFL);
  for (int s : options.ignored_signals) signal(s, SIG_IGN);
  if (chdir(dir) != 0) _exit(126);
  if (options.umask) umask(*options.umask);
  if (options.file_size_limit) {
    const rlimit limit{*options.file_size_limit, *options.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  // Comes after chdir and the limit, which are thus done with the test's own rights. Exit code 126
  // stands for a failed setup step, 127 for a failed execve.
  if (options.as_nobody && !become_nobody()) _exit(126);
  // When merged, standard error follows standard output wherever that goes, and result.err stays
  // empty.
  const int err_fd = options.merge_output ? streams.stdout_fd : streams.err_pipe[1];
  if (dup2(streams.null_fd, 0) < 0 || dup2(streams.stdout_fd, 1) < 0 || dup2(err_fd, 2) < 0) {
    _exit(126);
  }
  execve(argv[0], argv, envp);
  _exit(127);
}

}  // namespace

RunResult run_program(const fs::path& dir, const RunOptions& options) {
  // Everything the child needs is prepared before fork: the test process has
  // threads, so the child may only make async-signal-safe calls.
  std::vector<std::string> command = program_under_test().command;
  // Replaces the last word only, so a launcher stays in front. The final order is wrapper,
  // launcher, program, arguments.
  if (options.program) command.back() = *options.program;
  std::vector<std::string> argv_strings = options.wrapper;
  argv_strings.insert(argv_strings.end(), command.begin(), command.end());
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_strings =
      child_environment(program_under_test().windows, options.http_proxy, options.env);
  // Taken once both string lists are complete; a later insertion could move the strings and leave
  // the pointers dangling.
  std::vector<char*> argv = c_strings(argv_strings);
  std::vector<char*> envp = c_strings(env_strings);
  const std::string dir_string = dir.string();

  const ChildStreams streams = child_streams(options.stdout_to);

  RunResult result;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) exec_child(options, dir_string.c_str(), streams, argv.data(), envp.data());
  close(streams.null_fd);
  // While the parent held a write end itself, the pipe would never report its end.
  close(streams.out_pipe[1]);
  close(streams.err_pipe[1]);
  if (streams.stdout_fd != streams.out_pipe[1]) close(streams.stdout_fd);
  // Counts against time_limit, as the clock started before fork.
  std::this_thread::sleep_for(options.read_delay);

  int status = 0;
  struct rusage usage {};
  const int readers[2] = {streams.out_pipe[0], streams.err_pipe[0]};
  const bool exited = read_output(pid, readers, start + options.time_limit, result, status, usage);
  // Reaps a child that was killed at the deadline or closed its streams before exiting. Skipped if
  // read_output already did so, as a second wait would find no child.
  while (!exited && wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.max_resident_kib = usage.ru_maxrss;
  result.elapsed = std::chrono::steady_clock::now() - start;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  if (program_under_test().windows) {
    // Converted before the timeout message is built, so that message shows the converted text as
    // well.
    result.out = converted(result.out, "UTF-8", "GB18030");
    result.err = converted(result.err, "UTF-8", "GB18030");
  }
  // Adds a test failure without throwing, so the caller still gets the partial result.
  if (result.timed_out) {
    ADD_FAILURE() << "tianqi did not finish within " << options.time_limit.count()
                  << " s and was killed; stdout so far:\n"
                  << result.out << "stderr so far:\n"
                  << result.err;
  }
  return result;
}

namespace {

// A sanitizer runtime insists on coming first unless told that a preload is meant.
std::string preload_allowed() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Keeps options already set and appends this one: "a=1" becomes "a=1:verify_asan_link_order=0",
  // while an unset or empty variable gets no colon.
  return std::string("ASAN_OPTIONS=") + (asan ? asan : "") + (asan && *asan ? ":" : "") +
         "verify_asan_link_order=0";
}

}  // namespace

std::vector<std::string> fsync_shim_env(const std::string& mode) {
  return {"LD_PRELOAD=" FSYNC_SHIM, "TIANQI_TEST_FSYNC=" + mode, preload_allowed()};
}

std::vector<std::string> trust_env(const std::string& authority) {
  return {"LD_PRELOAD=" CA_SHIM, "TIANQI_TEST_CA_FILE=" + authority, preload_allowed()};
}

}  // namespace tianqi::test
