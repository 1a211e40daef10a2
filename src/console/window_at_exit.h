#pragma once

// Whether the program keeps its console window open after a run until a key
// is pressed. A console program started from Explorer (a double-click) gets a
// window of its own that closes as soon as it ends, before the user can read
// the forecast lines or a failure; everywhere else the window, if any,
// belongs to whoever started the program, or nobody is watching.

#include <string_view>

namespace tianqi::console {

struct Launch {
  std::string_view parent_program;  // the parent process's executable, any folder, any case
  bool input_is_console;            // standard input reads keys from the console
  bool output_is_console;           // standard output shows in the console
};

// True only for a start by explorer.exe with both streams on the console.
bool waits_for_key_at_exit(const Launch& launch);

// The line shown before the wait.
inline constexpr char press_any_key_line[] = "按任意键关闭窗口…";

}  // namespace tianqi::console
