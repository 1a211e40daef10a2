#pragma once

// The writer's choices that need no system call: whether the old file is
// replaced by a new one or written in place, and which failures of the
// Windows file calls mean another program holds the file for now.

#include <cstdint>

namespace tianqi::platform {

// What the writer found out about the old file, in the order it asks.
struct WriteFacts {
  bool exists = false;             // there is an old file, and it opened for writing
  bool regular = true;             // a regular file, not a FIFO or a device
  std::uint64_t links = 1;         // how many names the file has
  bool may_remove = true;          // the user may take the old name away (Windows: delete access)
  bool temporary_refused = false;  // creating a file in the folder was not permitted
  bool owner_refused = false;      // the new file may not be given the old owner and group
};

enum class WriteWay {
  temporary_file,  // a new file renamed over the old one
  in_place,        // the old file's own bytes written over
  fail,            // neither is possible: report the failure that led here
};

// A new file takes the old one's place only where nothing is lost by that: a
// regular file of one name whose owner the new file can keep, in a folder
// where the user may create files. The rest is written in place, as a plain
// writer would; with no old file, the temporary file is the only way.
WriteWay choose_write_way(const WriteFacts& facts);

// Windows system error codes the writer tells apart (winerror.h).
inline constexpr unsigned long kWindowsAccessDenied = 5;
inline constexpr unsigned long kWindowsSharingViolation = 32;
inline constexpr unsigned long kWindowsLockViolation = 33;

// Whether a Windows file call failed only because another program holds the
// file (a scanner, the indexer, a reader of the forecast): worth waiting out.
// Access denied is not among them: it is the user's rights, and is reported
// at once.
bool is_held_by_another_program(unsigned long windows_error);

}  // namespace tianqi::platform
