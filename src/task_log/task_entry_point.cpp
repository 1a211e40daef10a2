// tianqi-task.exe, what the daily task starts:
//
//   tianqi-task.exe FORECAST_FOLDER
//
// task_log/task_launch.h says what a launch does. Built for the Windows GUI
// subsystem, so that no console window opens either, and only there.

#include <string>
#include <string_view>
#include <vector>

#include "file_replace/replace_sequence.h"
#include "platform/file_replace.h"
#include "platform/task_process.h"
#include "task_log/task_launch.h"

namespace {

namespace platform = tianqi::platform;
namespace task_log = tianqi::task_log;

class SystemLaunch final : public task_log::LaunchSystem {
 public:
  task_log::RunTime local_time() override { return platform::local_time_now(); }
  std::string own_folder() override { return platform::own_folder(); }
  int run_hidden(const std::string& program, const std::string& folder,
                 task_log::OutputLines& output) override {
    return static_cast<int>(platform::run_hidden(
        program, folder, [&output](std::string_view bytes) { output.add(bytes); }));
  }
  bool read_file(const std::string& path, std::string& bytes) override {
    return platform::read_whole_file(path, bytes);
  }
  // The writers' replace, lock included. Its notes are left unsaid: the
  // launcher has no console, and the log they could go to is the file being
  // written.
  void replace_file(const std::string& path, const std::string& bytes) override {
    tianqi::file_replace::replace_file(path, bytes, *platform::make_replace_steps(path));
  }
};

}  // namespace

// Built with -municode: the wide entry point, which gets the folder's name
// whatever the code page.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(platform::argument_text(argv[i]));
  SystemLaunch system;
  return task_log::launch(arguments, system);
}
