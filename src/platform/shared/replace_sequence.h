#pragma once

// The steps of replacing the forecast file, in their order, written once:
// take the writers' lock, look at the old file, open it, put back what a
// stopped run left half written, choose the way, then either write a
// temporary file and rename it over the old one, or write the old file in
// place behind a copy of its bytes. Each system supplies the steps
// (ReplaceSteps); what they mean, what follows a failure and what the user
// is told are decided here.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_replace.h"
#include "platform/shared/holder_wait.h"
#include "platform/shared/in_place_write.h"
#include "platform/shared/journal.h"
#include "platform/shared/write_rules.h"

namespace tianqi::platform {

// What a failed system call means to the writer.
enum class ErrorKind {
  other,
  held,         // another program, or another tianqi, holds the file or the lock for now
  refused,      // not permitted: a folder that takes no new file, a lock file it cannot make
  read_only,    // the file itself is marked read-only
  busy,         // a mount point: the name cannot be renamed over
  unsupported,  // the file system has no such thing (a lock)
};

// A step that failed: its name, the system's error code (0 where the name
// says it all) and what that means.
struct StepFailure {
  const char* step = nullptr;
  SystemError error = 0;
  ErrorKind kind = ErrorKind::other;
};

// Whose rules the hints follow.
enum class System { posix, windows };

// What is found at the path, before anything is opened.
struct FoundFile {
  bool exists = false;
  std::optional<StepFailure> refusal{};  // a folder, a read-only file: the run ends here
};

// The copy of an old file's bytes that a run keeps while it writes in place
// (platform/shared/journal.h), as found beside the file.
struct FoundCopy {
  bool exists = false;
  CopyFacts facts{};
  std::uint64_t size = 0;  // as opened
};

enum class LockTarget {
  folder,    // the old file's folder, which outlives a rename
  old_file,  // the old file itself, where the folder cannot be locked
};

// One system's steps. Calls that return a SystemError return 0 or the
// system's code, which kind() explains.
class ReplaceSteps {
 public:
  virtual ~ReplaceSteps() = default;

  virtual System system() const = 0;
  virtual std::string describe(SystemError error) const = 0;
  virtual ErrorKind kind(SystemError error) const = 0;
  virtual void pause(std::chrono::milliseconds length) = 0;

  // One attempt at the writers' lock, held until the steps end; an error of
  // kind `held` while another run holds it.
  virtual SystemError try_lock(LockTarget target) = 0;

  virtual FoundFile look() = 0;
  // Opens the old file for writing and fills in regular, links and
  // may_remove; may be called again after close_old().
  virtual std::optional<StepFailure> open_old(WriteFacts& facts) = 0;
  virtual SystemError close_old() = 0;
  // What the system says the open old file is.
  virtual std::optional<FileIdentity> old_identity() = 0;
  // The old file's bytes, read through another handle; none where the user
  // may not read them, or where they are more than max_in_place_bytes.
  virtual std::optional<std::string> read_old() = 0;
  // The open old file, for writing in place.
  virtual InPlaceFile& old_file() = 0;
  // Writes a FIFO or a device, as any writer would, and closes it.
  virtual std::optional<StepFailure> write_stream(std::string_view contents) = 0;
  // Keeps the ending signals (Ctrl+C, SIGTERM, SIGHUP, a console closed)
  // waiting while a copy beside the file is in use.
  virtual void hold_ending_signals(bool hold) = 0;

  // The copy of the old bytes beside the file (copy_name()), kept open from
  // find_copy() or write_copy() until it is removed, marked or closed.
  virtual std::string copy_path() const = 0;
  // Looks at the copy without following links and opens what it found.
  virtual FoundCopy find_copy() = 0;
  // Exactly `length` bytes of the open copy from `offset`; none otherwise.
  virtual std::optional<std::string> read_copy(std::uint64_t offset, std::size_t length) = 0;
  virtual void close_copy() = 0;
  // Makes the copy anew, readable by its owner only, and flushes it to disk.
  virtual SystemError write_copy(std::string_view bytes) = 0;
  // Removes the open copy's name, where it is still the open copy's; closes
  // it on success.
  virtual SystemError remove_copy() = 0;
  // Writes spent_journal_mark() over the open copy's start, flushes and closes it.
  virtual SystemError mark_copy_spent() = 0;

  // Removes the temporary files a killed run left (is_own_leftover).
  virtual void remove_leftovers() = 0;
  virtual SystemError create_temporary() = 0;
  // Gives the temporary file the old one's owner and group where it has
  // another; an error of kind `refused` where the user may not.
  virtual SystemError keep_owner() = 0;
  // Gives the temporary file the rest of what the old one has, then writes,
  // flushes and closes it.
  virtual std::optional<StepFailure> fill_temporary(std::string_view contents) = 0;
  // One attempt to rename the temporary file over the old one (the old file
  // closed first where the system needs that).
  virtual SystemError rename_over() = 0;
  virtual void discard_temporary() = 0;
};

// Replaces the file through `steps`; `path` names it in messages. Throws
// std::runtime_error, or FixableError where the user can put it right,
// saying "cannot write <path>: <step>: <why>". What the run should also say
// on standard error (a copy put back, or found and not used) is told to
// `tell` as it happens, before any later failure.
void replace_by_steps(ReplaceSteps& steps, const std::string& path, std::string_view contents,
                      const NoteSink& tell = {});

// Reads a whole file of at most `limit` bytes through `read`, which fills up
// to `size` bytes of `buffer` and returns how many, 0 at the end, or a
// negative number on a failure, after which there is nothing; nothing too
// for a longer file.
std::optional<std::string> read_whole(
    const std::function<std::int64_t(char* buffer, std::size_t size)>& read, std::uint64_t limit);

// How to make a read-only file writable, and what to do about a file another
// program holds open: said after the failure.
std::string read_only_hint(System system, std::string_view file_name);
std::string held_file_hint(std::string_view file_name);

}  // namespace tianqi::platform
