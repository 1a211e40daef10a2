/*
 * Checks how a launch from the task scheduler turns its arguments, the program's output and the
 * old log into an exit status and a new log. FakeLaunch stands in for the system: each case sets
 * its answers, launch() runs against it, and the fake records the calls in order and the bytes
 * written. The table then compares status, calls and log, so a step that is skipped, added or
 * moved fails as surely as wrong text.
 */
#include "task_log/task_launch.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "encoding/byte_order_mark.h"
#include "platform/task_process.h"

namespace tianqi::task_log {
namespace {

using Lines = std::vector<std::string>;

// A backslash is added unless the folder already ends in either kind of slash. Slashes inside are
// kept, so "C:/weather" becomes "C:/weather\tianqi.log" with both kinds.
TEST(TaskLaunchTest, LogPathJoinsTheFolderAndTheLogName) {
  const struct {
    const char* folder;
    const char* path;
  } cases[] = {
      {"C:\\weather", "C:\\weather\\tianqi.log"},
      {"C:\\weather\\", "C:\\weather\\tianqi.log"},
      {"C:/weather/", "C:/weather/tianqi.log"},
      {"C:/weather", "C:/weather\\tianqi.log"},
      {"C:\\", "C:\\tianqi.log"},
      {"weather", "weather\\tianqi.log"},
      {"D:\\天气", "D:\\天气\\tianqi.log"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_path(c.folder), c.path) << c.folder;
}

// The launcher's folder comes with its closing backslash, as own_folder() of the fake gives it
// too.
TEST(TaskLaunchTest, ProgramIsTianqiBesideTheLauncher) {
  EXPECT_EQ(program_path("C:\\Program Files\\tianqi\\"), "C:\\Program Files\\tianqi\\tianqi.exe");
}

// A system whose answers each case sets, recording what the launch asked.
class FakeLaunch final : public LaunchSystem {
 public:
  // The defaults describe a good run: status 0, no output, and a log that can be read but is
  // empty.
  int exit_status = 0;
  std::optional<std::string> start_failure;  // the reason, where the program cannot start
  std::string output;
  std::optional<std::string> old_log = "";  // nullopt: the log cannot be read
  bool replace_fails = false;

  // Holds one entry per call in the order made. own_folder() adds none, so the expected lists
  // leave it out.
  Lines calls;
  std::optional<std::string> written;

  RunTime local_time() override {
    calls.push_back("time");
    return {2026, 12, 17, 6, 30, 5};
  }
  std::string own_folder() override { return "C:\\tianqi\\"; }
  int run_hidden(const std::string& program, const std::string& folder,
                 OutputLines& lines) override {
    calls.push_back("run " + program + " in " + folder);
    // Thrown after the call is recorded, so a failed start still shows its "run" entry.
    if (start_failure) throw platform::StartFailure(*start_failure);
    // In two pieces, as a pipe may give it.
    lines.add(std::string_view(output).substr(0, output.size() / 2));
    lines.add(std::string_view(output).substr(output.size() / 2));
    return exit_status;
  }
  bool read_file(const std::string& path, std::string& bytes) override {
    calls.push_back("read " + path);
    if (old_log) bytes = *old_log;
    return old_log.has_value();
  }
  void replace_file(const std::string& path, const std::string& bytes) override {
    calls.push_back("replace " + path);
    // Thrown before `written` is set, which therefore stays nullopt when the replacement fails.
    if (replace_fails) throw std::runtime_error("cannot replace");
    written = bytes;
  }
};

std::string log_of(const Lines& lines) {
  std::string log(encoding::kUtf8ByteOrderMark);
  for (const std::string& line : lines) log += line + "\r\n";
  return log;
}

// The exit status and the log of each way a launch can go.
TEST(TaskLaunchTest, EachOutcomeGivesItsStatusAndLog) {
  // The same moment that FakeLaunch::local_time returns, 2026-12-17 06:30:05.
  const std::string heading = "==== 2026-12-17 06:30:05 ====";
  const std::string run = "run C:\\tianqi\\tianqi.exe in C:\\weather";
  const std::string read = "read C:\\weather\\tianqi.log";
  const std::string replace = "replace C:\\weather\\tianqi.log";
  const struct Case {
    const char* name;
    Lines arguments;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*set)(FakeLaunch&);
    int status;
    Lines calls;
    std::optional<std::string> log;
  } cases[] = {
      {"success",
       {"C:\\weather"},
       [](FakeLaunch& s) { s.output = "Successfully read from opconfig.ini\r\nok\r\n"; },
       0,
       {"time", run, read, replace},
       log_of({heading, "Successfully read from opconfig.ini", "ok"})},
      {"a failed run keeps its status and adds to the old log",
       {"C:\\weather"},
       [](FakeLaunch& s) {
         s.exit_status = 1;
         s.output = "tianqi: failed";
         s.old_log = log_of({"==== 2026-12-16 06:30:05 ====", "old"});
       },
       1,
       {"time", run, read, replace},
       log_of({"==== 2026-12-16 06:30:05 ====", "old", heading, "tianqi: failed"})},
      {"a program that cannot start is logged",
       {"C:\\weather"},
       [](FakeLaunch& s) { s.start_failure = "The system cannot find the file specified."; },
       launch_failure_status,
       {"time", run, read, replace},
       log_of({heading,
               "tianqi-task: cannot start C:\\tianqi\\tianqi.exe: The system cannot find the "
               "file specified."})},
      {"an unreadable log is left alone",
       {"C:\\weather"},
       [](FakeLaunch& s) { s.old_log = std::nullopt; },
       launch_failure_status,
       {"time", run, read},
       std::nullopt},
      {"a log that cannot be replaced",
       {"C:\\weather"},
       [](FakeLaunch& s) { s.replace_fails = true; },
       launch_failure_status,
       {"time", run, read, replace},
       std::nullopt},
      {"no folder", {}, [](FakeLaunch&) {}, launch_failure_status, {}, std::nullopt},
      {"two folders",
       {"C:\\weather", "D:\\"},
       [](FakeLaunch&) {},
       launch_failure_status,
       {},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each case, so calls and written bytes do not carry over.
    FakeLaunch system;
    c.set(system);
    // With no folder or with two, launch gives its failure status before it asks the system for
    // anything, even the time.
    EXPECT_EQ(launch(c.arguments, system), c.status);
    // The order matters: the time is taken before the run, so the heading shows the start, and the
    // old log is read only after the program has ended. An unreadable log must have no "replace"
    // entry, or its text would be lost.
    EXPECT_EQ(system.calls, c.calls);
    // nullopt means that no replacement succeeded, which differs from an empty log written.
    EXPECT_EQ(system.written, c.log);
  }
}

}  // namespace
}  // namespace tianqi::task_log
