#pragma once

// What the daily task's launcher (tianqi-task.exe, task_log/task_launch.h)
// asks of the system: starting a program without a window and reading its
// output, the local time, its own folder, reading a file. Windows only: the
// one twin is src/platform/windows/task_process.cpp, built into tianqi-task.exe
// alone. Paths are UTF-8.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tianqi::platform {

// Thrown with the system's reason when a program cannot be started.
class StartFailure : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct LocalTime {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
};

LocalTime local_time_now();

// The folder of the running program, ending in a separator.
std::string own_folder();

// A command-line argument as UTF-8.
std::string argument_text(const wchar_t* argument);

// Runs `program` in `folder` without a window, its input empty, its output
// and errors into one pipe whose bytes go to `output` as they come, and waits
// for it to end. Returns its exit status; throws StartFailure.
unsigned long run_hidden(const std::string& program, const std::string& folder,
                         const std::function<void(std::string_view)>& output);

// The whole file into `bytes`, which stays empty where there is no file yet;
// false when it cannot be read.
bool read_whole_file(const std::string& path, std::string& bytes);

}  // namespace tianqi::platform
