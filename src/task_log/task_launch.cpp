/*
 * Runs tianqi.exe once and adds a heading and its output to the log in the folder given as the
 * single argument. A program that cannot be started is logged too. The run's own exit status is
 * returned only once the log has been replaced.
 */
#include "task_log/task_launch.h"

#include <exception>

#include "platform/locale.h"
#include "platform/task_process.h"

namespace tianqi::task_log {

std::string program_path(std::string_view own_folder) {
  // Joined without a separator, so own_folder must end in one.
  return std::string(own_folder) + "tianqi.exe";
}

std::string log_path(std::string_view folder) {
  const bool ends_in_separator = folder.ends_with('\\') || folder.ends_with('/');
  return std::string(folder) + (ends_in_separator ? "" : "\\") + "tianqi.log";
}

int launch(const std::vector<std::string>& arguments, LaunchSystem& system) {
  if (arguments.size() != 1) return launch_failure_status;
  const std::string& folder = arguments[0];
  const std::string program = program_path(system.own_folder());

  std::vector<std::string> entry{run_heading(system.local_time())};
  const platform::Codeset codeset = platform::console_codeset();
  // Stays in force when the start fails, so that run is logged but still reported as a launch
  // failure.
  int status = launch_failure_status;
  try {
    OutputLines output(codeset);
    const int exit_status = system.run_hidden(program, folder, output);
    const std::vector<std::string> lines = output.finish();
    entry.insert(entry.end(), lines.begin(), lines.end());
    status = exit_status;
  } catch (const platform::StartFailure& failure) {
    entry.push_back(start_failure_line(program, failure.what()));
  }

  const std::string log = log_path(folder);
  std::string old_log;
  // Stopping here keeps a log that could not be read from being replaced by one holding only this
  // run.
  if (!system.read_file(log, old_log)) return launch_failure_status;
  try {
    system.replace_file(log, updated_log(old_log, entry, codeset));
  } catch (const std::exception&) {
    return launch_failure_status;
  }
  return status;
}

}  // namespace tianqi::task_log
