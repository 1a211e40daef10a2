/*
 * Runs a table of launches through waits_for_key_at_exit and compares each answer with the one in
 * its row. The rows that expect true have a parent whose file name is explorer.exe and both flags
 * true; a row that departs from either expects false.
 */
#include "console/window_at_exit.h"

#include <gtest/gtest.h>

namespace tianqi::console {
namespace {

TEST(WindowAtExitTest, WaitsOnlyWhenExplorerStartedItOnAConsoleOfItsOwn) {
  struct Case {
    const char* name;
    Launch launch;
    bool waits;
  };
  // The true rows vary letter case, folder and separator. "myexplorer.exe" ends in the same
  // letters yet expects false, so a plain suffix test would fail here.
  const Case cases[] = {
      {"double-click", {"C:\\Windows\\explorer.exe", true, true}, true},
      {"explorer in other case", {"C:\\WINDOWS\\Explorer.EXE", true, true}, true},
      {"explorer without folder", {"explorer.exe", true, true}, true},
      {"explorer, folders written with /", {"C:/Windows/explorer.exe", true, true}, true},
      {"explorer, folders with both separators", {"C:\\Windows/explorer.exe", true, true}, true},
      {"cmd", {"C:\\Windows\\System32\\cmd.exe", true, true}, false},
      {"PowerShell",
       {"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", true, true},
       false},
      {"Windows Terminal shell", {"C:\\Program Files\\PowerShell\\7\\pwsh.exe", true, true}, false},
      {"Task Scheduler", {"C:\\Windows\\System32\\svchost.exe", true, true}, false},
      {"script host", {"C:\\Windows\\System32\\wscript.exe", true, true}, false},
      {"parent unknown", {"", true, true}, false},
      {"a program named like explorer", {"C:\\tools\\myexplorer.exe", true, true}, false},
      {"explorer, input redirected", {"C:\\Windows\\explorer.exe", false, true}, false},
      {"explorer, output redirected", {"C:\\Windows\\explorer.exe", true, false}, false},
      {"explorer, no console", {"C:\\Windows\\explorer.exe", false, false}, false},
  };
  for (const Case& c : cases) {
    // A mismatch does not stop the loop, so the row's name tells which launch failed.
    EXPECT_EQ(waits_for_key_at_exit(c.launch), c.waits) << c.name;
  }
}

}  // namespace
}  // namespace tianqi::console
