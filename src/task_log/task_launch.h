#pragma once

// A run of the daily task's launcher (tianqi-task.exe FORECAST_FOLDER): it
// runs tianqi.exe, from the launcher's own folder, in FORECAST_FOLDER with no
// window, and adds the run to tianqi.log there (task_log/task_log.h says how).
// It ends with tianqi.exe's exit status, which the Task Scheduler shows as
// the task's last run result. The system's part is behind LaunchSystem.

#include <string>
#include <string_view>
#include <vector>

#include "task_log/task_log.h"

namespace tianqi::task_log {

// What a launch asks of the system (platform/task_process.h, and the
// writers' replace for the log). Paths are UTF-8.
class LaunchSystem {
 public:
  virtual ~LaunchSystem() = default;
  virtual RunTime local_time() = 0;
  // The launcher's own folder, ending in a separator.
  virtual std::string own_folder() = 0;
  // Runs `program` in `folder` without a window, each piece of its output
  // added to `output` as it comes, and returns its exit status; throws
  // platform::StartFailure where it cannot be started.
  virtual int run_hidden(const std::string& program, const std::string& folder,
                         OutputLines& output) = 0;
  // The whole file into `bytes`, "" where there is none yet; false when it
  // cannot be read.
  virtual bool read_file(const std::string& path, std::string& bytes) = 0;
  // Puts `bytes` in the file's place, so that a failed write leaves the old
  // log as it was; throws on failure.
  virtual void replace_file(const std::string& path, const std::string& bytes) = 0;
};

// The program the launcher runs: tianqi.exe in the launcher's own folder.
std::string program_path(std::string_view own_folder);

// tianqi.log in the forecast folder, whether or not its name ends in a
// separator.
std::string log_path(std::string_view folder);

// One launch, `arguments` being those after the launcher's name: the heading
// (in local time, before the run), the run, its output read in the console's
// codeset (tianqi.exe has no console either, so it writes in that code page),
// then tianqi.log read, updated and replaced. Returns tianqi.exe's exit
// status, or launch_failure_status where the arguments are not one folder or
// tianqi.log cannot be read or written; a program that cannot be started is
// logged, and the status is launch_failure_status too.
int launch(const std::vector<std::string>& arguments, LaunchSystem& system);

}  // namespace tianqi::task_log
