#include "e2e_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <iconv.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace tianqi::test {

namespace fs = std::filesystem;

namespace {

std::string env_name(std::string_view entry) {
  return std::string(entry.substr(0, entry.find('=')));
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Inherited variables that would change how the child connects or what
// locale it runs in are dropped; the test states them itself.
bool inherited_variable_kept(const std::string& name) {
  const std::string l = lower(name);
  if (l.ends_with("_proxy") || l == "request_method") return false;
  if (name == "LANG" || name == "LANGUAGE" || name == "LOCPATH" || name.starts_with("LC_")) {
    return false;
  }
  return true;
}

// Wine takes a Windows program's code pages from the locale: zh_CN.UTF-8 gives 936.
const std::string& windows_locale_dir() {
  static std::string dir;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string why_not;
    const LocaleRecipe zh_cn_utf8{"zh_CN.UTF-8", "UTF-8",
                                  [](const fs::path&) { return std::string("-i zh_CN -f UTF-8"); }};
    dir = compiled_locale(zh_cn_utf8, why_not).string();
    if (dir.empty()) throw std::runtime_error("no zh_CN.UTF-8 locale for Wine: " + why_not);
  });
  return dir;
}

std::vector<std::string> child_environment(const RunOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (inherited_variable_kept(env_name(*e))) env.emplace_back(*e);
  }
  if (program_under_test().windows) {
    env.push_back("LOCPATH=" + windows_locale_dir());
    env.emplace_back("LC_ALL=zh_CN.UTF-8");
  } else {
    env.emplace_back("LC_ALL=C.UTF-8");
  }
  if (options.http_proxy && !options.http_proxy->empty()) {
    env.push_back("http_proxy=" + *options.http_proxy);
  }
  for (const std::string& extra : options.env) {
    const std::string name = env_name(extra);
    std::erase_if(env, [&](const std::string& e) { return env_name(e) == name; });
    env.push_back(extra);
  }
  return env;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

constexpr uid_t kNobody = 65534;

// Async-signal-safe: used between fork and exec.
bool become_nobody() {
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

// `bytes` converted with iconv; unchanged when they do not convert, so that a
// comparison shows them.
std::string converted(const std::string& bytes, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return bytes;
  std::string out(bytes.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  // Code page 936 writes the euro sign as the single byte 0x80, which glibc's
  // GB18030 lacks.
  const bool euro_byte = std::string_view(from) == "GB18030";
  while (iconv(cd, &in, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
    if (!euro_byte || errno != EILSEQ || static_cast<unsigned char>(*in) != 0x80 || out_left < 3) {
      iconv_close(cd);
      return bytes;
    }
    std::memcpy(out_ptr, "\xE2\x82\xAC", 3);
    out_ptr += 3;
    out_left -= 3;
    ++in;
    --in_left;
  }
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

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
    p.command.push_back(program != nullptr && *program != '\0' ? program : TIANQI_BINARY);
    const char* system = std::getenv("TIANQI_E2E_SYSTEM");
    p.windows = system != nullptr && std::string_view(system) == "windows";
    return p;
  }();
  return program;
}

std::string file_text(const std::vector<std::string>& lines) {
  const std::string_view line_end = program_under_test().windows ? "\r\n" : "\n";
  std::string text;
  for (const std::string& line : lines) text += line + std::string(line_end);
  return text;
}

std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    if (pclose(p) != 0) out.clear();
  }
  return out;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

fs::path compiled_locale(const LocaleRecipe& recipe, std::string& why_not) {
  const auto works_in = [&](const fs::path& dir) {
    return command_output("LOCPATH=" + quoted(dir) + " LC_ALL=" + recipe.name +
                          " locale charmap 2>&1") == recipe.charmap + "\n";
  };
  // Compiling takes seconds, so the result is kept in the build tree: built
  // in a temporary directory and renamed into place, which also settles a
  // race between tests run in parallel.
  const fs::path cache = fs::path(E2E_CACHE_DIR) / ("locale-" + recipe.name);
  if (works_in(cache)) return cache;
  if (command_output("command -v localedef").empty()) {
    why_not = "localedef is not installed (Debian package \"locales\")";
    return {};
  }
  std::string pattern = (fs::path(E2E_CACHE_DIR) / "locale-build-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    why_not = "cannot make a directory in " E2E_CACHE_DIR;
    return {};
  }
  const fs::path build = pattern;
  // Its status and warnings about characters a small charmap lacks do not
  // matter; whether the locale works does.
  [[maybe_unused]] const int status = std::system(("localedef " + recipe.options(build) + " " +
                                                   quoted(build / recipe.name) + " >/dev/null 2>&1")
                                                      .c_str());
  std::error_code ec;
  if (!works_in(build)) {
    fs::remove_all(build, ec);
    why_not = "localedef could not build " + recipe.name + " (locale sources missing?)";
    return {};
  }
  fs::rename(build, cache, ec);
  if (ec) fs::remove_all(build, ec);  // another test got there first
  if (works_in(cache)) return cache;
  why_not = "the compiled " + recipe.name + " locale cannot be moved into " + cache.string();
  return {};
}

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
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 2) why_not = "cannot switch to uid/gid 65534";
  if (code == 3) why_not = "uid 65534 cannot execute " TIANQI_BINARY;
  if (code != 0 && why_not.empty()) why_not = "the check for uid 65534 failed";
  return code == 0;
}

RunResult run_program(const fs::path& dir, const RunOptions& options) {
  // Everything the child needs is prepared before fork: the test process has
  // threads, so the child may only make async-signal-safe calls.
  std::vector<std::string> argv_strings = program_under_test().command;
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_strings = child_environment(options);
  std::vector<char*> argv = c_strings(argv_strings);
  std::vector<char*> envp = c_strings(env_strings);
  const std::string dir_string = dir.string();

  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  }
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0) throw std::runtime_error(std::string("/dev/null: ") + std::strerror(errno));
  int stdout_fd = out_pipe[1];
  if (options.stdout_to == StdoutTo::dev_full) {
    stdout_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (stdout_fd < 0) throw std::runtime_error(std::string("/dev/full: ") + std::strerror(errno));
  }
  if (options.stdout_to == StdoutTo::reader_gone) {
    // Closed before the child exists, so its very first write meets no reader.
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  constexpr int kDefaultSignals[] = {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP};

  RunResult result;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : kDefaultSignals) signal(s, SIG_DFL);
    for (int s : options.ignored_signals) signal(s, SIG_IGN);
    if (chdir(dir_string.c_str()) != 0) _exit(126);
    if (options.umask) umask(*options.umask);
    if (options.file_size_limit) {
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (options.as_nobody && !become_nobody()) _exit(126);
    const int err_fd = options.merge_output ? stdout_fd : err_pipe[1];
    if (dup2(null_fd, 0) < 0 || dup2(stdout_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(null_fd);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (stdout_fd != out_pipe[1]) close(stdout_fd);

  const auto deadline = start + options.time_limit;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_streams = out_pipe[0] >= 0 ? 2 : 1;
  int status = 0;
  bool exited = false;
  // Until both streams end, or the program has exited and what it wrote is
  // read: helpers it leaves running (Wine's services) may hold the pipes open.
  while (open_streams > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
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
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      }
    }
    if (!exited && n == 0) exited = waitpid(pid, &status, WNOHANG) == pid;
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }

  while (!exited && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.elapsed = std::chrono::steady_clock::now() - start;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  if (program_under_test().windows) {
    result.out = converted(result.out, "UTF-8", "GB18030");
    result.err = converted(result.err, "UTF-8", "GB18030");
  }
  if (result.timed_out) {
    ADD_FAILURE() << "tianqi did not finish within " << options.time_limit.count()
                  << " s and was killed; stdout so far:\n"
                  << result.out << "stderr so far:\n"
                  << result.err;
  }
  return result;
}

std::vector<std::string> fsync_shim_env(const std::string& mode) {
  // A sanitizer runtime insists on coming first unless told that a preload is meant.
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {"LD_PRELOAD=" FSYNC_SHIM, "TIANQI_TEST_FSYNC=" + mode,
          std::string("ASAN_OPTIONS=") + (asan ? asan : "") + (asan && *asan ? ":" : "") +
              "verify_asan_link_order=0"};
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string data_file(const std::string& name) {
  return read_bytes(fs::path(TEST_DATA_DIR) / name);
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

namespace {

// The sample page's days are written in one place, the golden file.
const std::vector<std::string>& sample_file_lines() {
  static const std::vector<std::string> lines = split_lines(data_file("sample-7d-forecast.txt"));
  return lines;
}

}  // namespace

const std::vector<std::string>& sample_success_lines() {
  // The sample's fields hold no spaces, so a report line is the file's day
  // line with the fields separated by ", ".
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> success;
    for (std::size_t i = 1; i < sample_file_lines().size(); ++i) {
      std::string line = sample_file_lines()[i];
      for (std::size_t at = line.find(' '); at != std::string::npos; at = line.find(' ', at + 2)) {
        line.replace(at, 1, ", ");
      }
      success.push_back("成功获取: " + line);
    }
    return success;
  }();
  return lines;
}

const std::string& sample_forecast_file() {
  static const std::string file = file_text(sample_file_lines());
  return file;
}

bool is_processing_error(std::string_view line) {
  const std::string_view prefix = kProcessingErrorPrefix;
  const std::string_view suffix = kProcessingErrorSuffix;
  return line.size() >= prefix.size() + suffix.size() && line.starts_with(prefix) &&
         line.ends_with(suffix);
}

::testing::AssertionResult is_one_diagnostic(const std::string& err) {
  const std::string_view prefix = "tianqi: ";
  if (err.empty()) return ::testing::AssertionFailure() << "nothing on standard error";
  if (!err.ends_with('\n') || std::count(err.begin(), err.end(), '\n') != 1) {
    return ::testing::AssertionFailure() << "standard error is not exactly one line: " << err;
  }
  if (!err.starts_with(prefix) || err.size() <= prefix.size() + 1) {
    return ::testing::AssertionFailure() << "not a \"tianqi: \" diagnostic: " << err;
  }
  return ::testing::AssertionSuccess();
}

std::string page_path(std::string_view code) { return "/weather/" + std::string(code) + ".shtml"; }

namespace {

// A TCP socket bound to a free port of 127.0.0.1, listening with a queue of
// `backlog` when that is set; `address` receives where it is bound.
int loopback_socket(std::optional<int> backlog, sockaddr_in& address, const char* what) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (backlog && listen(fd, *backlog) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const std::string error = std::strerror(errno);
    if (fd >= 0) close(fd);
    throw std::runtime_error(std::string(what) + ": " + error);
  }
  return fd;
}

}  // namespace

ClosedPort::ClosedPort() {
  sockaddr_in address;
  fd_ = loopback_socket(std::nullopt, address, "closed port");
  port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() { close(fd_); }

std::string ClosedPort::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string with_ports(std::string text, const std::map<std::string, std::uint16_t>& ports) {
  for (const auto& [name, port] : ports) {
    const std::string key = "{" + name + "}";
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) {
      text.replace(at, key.size(), "127.0.0.1:" + std::to_string(port));
    }
  }
  return text;
}

UnansweredPort::UnansweredPort() {
  sockaddr_in address;
  fd_ = loopback_socket(0, address, "unanswered port");
  port_ = ntohs(address.sin_port);
  // Connections nobody accepts fill the queue; the kernel then drops the
  // handshake of the next one, which is left waiting.
  for (int i = 0; i < 16; ++i) {
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (client < 0) break;
    waiting_.push_back(client);
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
    if (errno != EINPROGRESS) break;
    pollfd fd{client, POLLOUT, 0};
    if (poll(&fd, 1, 300) == 0) return;  // not answered: the queue is full
  }
  for (int fd : waiting_) close(fd);
  close(fd_);
  throw std::runtime_error("unanswered port: the queue of pending connections did not fill");
}

UnansweredPort::~UnansweredPort() {
  for (int fd : waiting_) close(fd);
  close(fd_);
}

std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Day::entry() const {
  return "<li class=\"sky skyid lv2\">\n<h1>" + html_escape(date) +
         "</h1>\n<big class=\"png40 d01\"></big>\n<p title=\"" + html_escape(condition) +
         "\" class=\"wea\">" + html_escape(condition) + "</p>\n<p class=\"tem\">\n<span>" +
         html_escape(high) + "</span>/<i>" + html_escape(low) +
         "</i>\n</p>\n<p class=\"win\">\n<em>\n<span title=\"" + html_escape(wind_direction) +
         "\" class=\"SW\"></span>\n<span title=\"南风\" class=\"S\"></span>\n</em>\n<i>" +
         html_escape(wind_level) + "</i>\n</p>\n<div class=\"slid\"></div>\n</li>\n";
}

std::string Day::success_line() const {
  return "成功获取: " + date + ", " + condition + ", " + high + "/" + low + ", " + wind_direction +
         ", " + wind_level;
}

std::string Day::file_line() const {
  return date + " " + condition + " " + high + "/" + low + " " + wind_direction + " " + wind_level;
}

std::vector<Day> numbered_days(int count) {
  static const char* const conditions[] = {"晴", "多云", "阴", "小雨", "中雪", "雷阵雨"};
  static const char* const directions[] = {"北风", "东北风", "东风", "南风", "西风"};
  std::vector<Day> days;
  for (int i = 1; i <= count; ++i) {
    days.push_back({std::to_string(i) + "日", conditions[i % 6], std::to_string(10 + i),
                    std::to_string(i - 5) + "℃", directions[i % 5],
                    std::to_string(i % 4 + 1) + "级"});
  }
  return days;
}

std::string forecast_page(const std::vector<std::string>& entries) {
  std::string page =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>示例市天气</title>\n</head>\n<body>\n<div id=\"7d\" class=\"c7d\">\n"
      "<ul class=\"t clearfix\">\n";
  for (const std::string& e : entries) page += e;
  page += "</ul>\n</div>\n</body>\n</html>\n";
  return page;
}

void E2eTest::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "tianqi-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  // The program reports the resolved path of its working directory.
  dir_ = fs::canonical(pattern);
}

void E2eTest::TearDown() {
  if (dir_.empty()) return;
  std::error_code ec;
  // Tests may leave parts without write permission.
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(dir_, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(dir_, ec);
}

// The file is the system's default encoding: for a Windows program under
// zh_CN.UTF-8 the ANSI code page 936.
void E2eTest::write_config(std::string_view text) const {
  write_bytes(path(kConfigFileName), program_under_test().windows
                                         ? converted(std::string(text), "GBK", "UTF-8")
                                         : std::string(text));
}

void E2eTest::write_default_config() const {
  write_config(std::string("[locity]\ncode = ") + kCode + "\n");
}

void E2eTest::write_file(const std::string& name, std::string_view bytes) const {
  write_bytes(path(name), bytes);
}

std::string E2eTest::read_file(const std::string& name) const { return read_bytes(path(name)); }

std::vector<std::string> E2eTest::listing() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

RunResult E2eTest::run(RunOptions options) const {
  if (!options.http_proxy) options.http_proxy = site_.proxy_url();
  return run_program(dir_, options);
}

std::string E2eTest::shown_directory() const {
  if (!program_under_test().windows) return dir_.string();
  std::string shown = "Z:" + dir_.string();  // Wine's drive for the Unix root
  std::replace(shown.begin(), shown.end(), '/', '\\');
  return shown;
}

std::vector<std::string> E2eTest::preamble(std::string_view code) const {
  return {"Current working directory: " + shown_directory(), "Successfully read from opconfig.ini",
          "Constructed URL: http://" + std::string(kSiteHost) + page_path(code)};
}

}  // namespace tianqi::test
