/*
 * Judges from the Launch fields alone, without asking the system anything.
 */
#include "console/window_at_exit.h"

#include "text/ascii.h"

namespace tianqi::console {

bool waits_for_key_at_exit(const Launch& launch) {
  std::string_view name = launch.parent_program;
  const auto separator = name.find_last_of("\\/");
  // "C:\Windows\Explorer.EXE" leaves "Explorer.EXE"; a name without a separator is compared whole.
  if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
  return launch.input_is_console && launch.output_is_console &&
         ascii::equals_lower(name, "explorer.exe");
}

}  // namespace tianqi::console
