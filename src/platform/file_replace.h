#pragma once

// The steps a system supplies for replacing a file: each gathers facts or
// moves bytes, and says what a failure means. Which steps run, in what
// order, what follows a failure and what the user is told are decided once,
// by file_replace/replace_sequence.h; what each system keeps of a replaced
// file is told in its implementation.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tianqi::platform {

using SystemError = unsigned long;  // errno, GetLastError(); 0 for success

// What a failed system call means to the writer.
enum class ErrorKind {
  other,
  held,         // another program, or another tianqi, holds the file or the lock for now
  refused,      // not permitted: a folder that takes no new file, a lock file it cannot make
  read_only,    // the file itself is marked read-only
  busy,         // a mount point: the name cannot be renamed over
  unsupported,  // the file system has no such thing (a lock)
  exists,       // a file of that name is there already
};

// A step that failed: its name, the system's error code and what that means.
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
  bool directory = false;
  // Marked read-only so that this user may not write it: Windows' attribute;
  // on POSIX the user's own file without the owner's write permission.
  bool read_only = false;
};

// What the writer found out about the old file, in the order it asks.
struct WriteFacts {
  bool exists = false;             // there is an old file, and it opened for writing
  bool regular = true;             // a regular file, not a FIFO or a device
  std::uint64_t links = 1;         // how many names the file has
  bool may_remove = true;          // the user may take the old name away (Windows: delete access)
  bool temporary_refused = false;  // creating a file in the folder was not permitted
  bool owner_refused = false;      // the new file may not be given the old owner and group
  bool mount_point = false;        // something is mounted on the name: it cannot be renamed over
};

// A symbolic link met on the way to the file, and the folder that holds it.
struct LinkFacts {
  unsigned long link_owner;
  unsigned long folder_owner;
  unsigned long user;  // who runs the program
  bool folder_sticky;
  bool folder_world_writable;
};

// What the system says a file is (fstat; GetFileInformationByHandle).
struct FileIdentity {
  std::uint64_t device = 0;   // st_dev; the volume's serial number
  std::uint64_t index = 0;    // st_ino; the file index
  std::uint64_t size = 0;     // in bytes
  std::int64_t modified = 0;  // last written, in the system's own units
};

// The copy found beside the file, as the system sees it: by name without
// following links, and through the handle opened for reading it.
struct CopyFacts {
  bool regular = false;  // a regular file, by name and as opened
  bool link = false;     // a symbolic link or reparse point, by name or as opened
  bool owned_by_user = false;
  std::uint64_t links = 0;  // its names
  bool same_file = false;   // the file opened is the one found by name
};

// The copy of an old file's bytes that a run keeps while it writes in place
// (file_replace/journal.h), as found beside the file.
struct FoundCopy {
  bool exists = false;
  CopyFacts facts{};
  std::uint64_t size = 0;  // as opened
};

// A directory entry as the clean-up of leftover temporary files finds it.
struct FoundEntry {
  std::string_view name;
  std::chrono::seconds age;
  bool regular;        // a regular file: not a link, FIFO, device or folder
  bool owned_by_user;  // owned by the user running the program (uid; on Windows the owner SID)
  std::uint64_t links;
};

enum class LockTarget {
  folder,    // the old file's folder, which outlives a rename
  old_file,  // the old file itself, where the folder cannot be locked
};

// One open file as each system writes it. Every call returns 0 or the
// system's error code.
class InPlaceFile {
 public:
  virtual ~InPlaceFile() = default;
  // Makes room for `size` bytes without changing the contents or the length,
  // so that a full disk or a size limit shows before anything is written.
  // Where the system cannot reserve space, succeeds without doing anything.
  virtual SystemError reserve(std::uint64_t size) = 0;
  // Writes all of `bytes` at `offset`; `written` says how many made it, also
  // on failure.
  virtual SystemError write_at(std::uint64_t offset, std::string_view bytes,
                               std::uint64_t& written) = 0;
  virtual SystemError set_length(std::uint64_t size) = 0;
  virtual SystemError flush() = 0;
};

// A file's extended attributes, read from the old file and written to the
// one that replaces it.
class AttributeAccess {
 public:
  // What a failed call means for the copy.
  enum class Kind {
    unsupported,  // the file system keeps no extended attributes
    unreadable,   // the user may not read this one
    gone,         // it went away since it was listed
    other,
  };
  virtual ~AttributeAccess() = default;
  // Each call returns 0 or the system's error code.
  virtual SystemError list(std::vector<std::string>& names) = 0;  // of the old file
  virtual SystemError read(const std::string& name, std::string& value) = 0;
  virtual SystemError write(const std::string& name, const std::string& value) = 0;  // new file
  virtual Kind kind(SystemError error) const = 0;
};

// What the portable writer tells the steps before they start: the names of
// its own files beside the file, and the choices a step meets on its way.
struct WriterRules {
  // The copy of the old bytes kept while the file is written in place.
  std::function<std::string(std::string_view file_name)> copy_name;
  // The lock file that a writer holds while it writes the folder's file.
  std::string lock_file_name;
  // Whether a name may be one of the writer's temporary files, and whether
  // the entry found is one that a killed run of this user left.
  std::function<bool(std::string_view name)> is_temporary_name;
  std::function<bool(const FoundEntry& entry)> is_own_leftover;
  // Whether a symbolic link on the way to the file is followed.
  std::function<bool(const LinkFacts& link)> may_follow_link;
};

// One system's steps, for one path. Calls that return a SystemError return
// 0 or the system's code, which kind() explains.
class ReplaceSteps {
 public:
  virtual ~ReplaceSteps() = default;

  virtual System system() const = 0;
  virtual std::string describe(SystemError error) const = 0;
  virtual ErrorKind kind(SystemError error) const = 0;
  virtual void pause(std::chrono::milliseconds length) = 0;

  // Takes the rules, and finds the file the path leads to (through symbolic
  // links, where the rules let it); the step that failed, if any.
  virtual std::optional<StepFailure> begin(const WriterRules& rules) = 0;

  // One attempt at the writers' lock, held until the steps end; an error of
  // kind `held` while another run holds it.
  virtual SystemError try_lock(LockTarget target) = 0;

  virtual FoundFile look() = 0;
  // Opens the old file for writing and fills in regular, links and
  // may_remove; may be called again after close_old().
  virtual SystemError open_old(WriteFacts& facts) = 0;
  virtual SystemError close_old() = 0;
  // What the system says the open old file is.
  virtual std::optional<FileIdentity> old_identity() = 0;
  // The old file's bytes, read through another handle; none where the user
  // may not read them, or where they are more than `limit`.
  virtual std::optional<std::string> read_old(std::uint64_t limit) = 0;
  // The open old file, for writing in place.
  virtual InPlaceFile& old_file() = 0;
  // Writes a FIFO or a device, as any writer would (it may wait for a reader).
  virtual SystemError write_stream(std::string_view contents) = 0;
  // Keeps the ending signals (Ctrl+C, SIGTERM, SIGHUP, a console closed)
  // waiting while a copy beside the file is in use.
  virtual void hold_ending_signals(bool hold) = 0;

  // The copy of the old bytes beside the file (WriterRules::copy_name), kept
  // open from find_copy() or write_copy() until it is removed, marked or closed.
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
  // Writes `mark` over the open copy's start, flushes and closes it.
  virtual SystemError mark_copy_spent(std::string_view mark) = 0;

  // Removes the temporary files a killed run left (WriterRules::is_own_leftover).
  virtual void remove_leftovers() = 0;
  // One attempt to create the temporary file `name` beside the file; an
  // error of kind `exists` where that name is taken.
  virtual SystemError create_temporary(const std::string& name) = 0;
  // What the temporary file keeps of the old one, each a step of its own:
  // its owner and group where it has another (an error of kind `refused`
  // where the user may not give it), its extended attributes (null where the
  // system keeps none), its permissions, and after its bytes its attributes.
  virtual SystemError keep_owner() = 0;
  virtual AttributeAccess* extended_attributes() = 0;
  virtual SystemError keep_permissions() = 0;
  virtual SystemError keep_attributes() = 0;
  virtual SystemError write_temporary(std::string_view contents) = 0;
  virtual SystemError flush_temporary() = 0;
  virtual SystemError close_temporary() = 0;
  // One attempt to rename the temporary file over the old one (the old file
  // closed first where the system needs that).
  virtual SystemError rename_over() = 0;
  // One attempt to remove the temporary file, unless it was renamed.
  virtual SystemError discard_temporary() = 0;
};

// This system's steps for replacing the file at `path`.
std::unique_ptr<ReplaceSteps> make_replace_steps(const std::string& path);

// Reads a whole file of at most `limit` bytes through `read`, which fills up
// to `size` bytes of `buffer` and returns how many, 0 at the end, or a
// negative number on a failure, after which there is nothing; nothing too
// for a longer file.
template <typename Read>
std::optional<std::string> read_whole(const Read& read, std::uint64_t limit) {
  std::string contents;
  char buffer[65536];
  for (std::int64_t n; (n = read(buffer, sizeof buffer)) != 0;) {
    if (n < 0) return std::nullopt;
    contents.append(buffer, static_cast<std::size_t>(n));
    if (contents.size() > limit) return std::nullopt;
  }
  return contents;
}

}  // namespace tianqi::platform
