#pragma once

// Writing a new forecast over an old file's own bytes, so that a failure at
// any step leaves the old contents: the space is reserved while the old bytes
// are still there, the new bytes go in from the start, the file is cut to
// their length and flushed; if a step fails after writing began, the old
// bytes are put back. Each system supplies the four calls; the order and the
// way back are decided here.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_replace.h"

namespace tianqi::file_replace {

using platform::InPlaceFile;

struct InPlaceOutcome {
  const char* failed_step = nullptr;  // nullptr: the new contents are in place
  unsigned long error = 0;
  // Set when, after the failure, the old contents could not be put back.
  const char* restore_failed_step = nullptr;
  unsigned long restore_error = 0;
  bool ok() const { return failed_step == nullptr; }
};

// Writes `contents` over `file`, whose contents are `old_contents` where they
// could be read (a file the user may write but not read cannot be put back).
InPlaceOutcome write_in_place(InPlaceFile& file, std::optional<std::string_view> old_contents,
                              std::string_view contents);

// What failed, "<step>: <why>", and where it applies what putting the old
// contents back met; `describe` gives the system's words for an error code.
std::string in_place_failure(const InPlaceOutcome& outcome,
                             const std::function<std::string(unsigned long)>& describe);

}  // namespace tianqi::file_replace
