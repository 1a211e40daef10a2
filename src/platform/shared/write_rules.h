#pragma once

// The writer's choices that need no system call: whether the old file is
// replaced by a new one or written in place, and whether a symbolic link at
// its name may be followed.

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
  bool mount_point = false;        // something is mounted on the name: it cannot be renamed over
};

enum class WriteWay {
  temporary_file,  // a new file renamed over the old one
  in_place,        // the old file's own bytes written over
  fail,            // neither is possible: report the failure that led here
};

// A new file takes the old one's place only where nothing is lost by that: a
// regular file of one name whose owner the new file can keep, in a folder
// where the user may create files, that is not a mount point. The rest is
// written in place, as a plain writer would; with no old file, the temporary
// file is the only way.
WriteWay choose_write_way(const WriteFacts& facts);

// A symbolic link met on the way to the file, and the folder that holds it.
struct LinkFacts {
  unsigned long link_owner;
  unsigned long folder_owner;
  unsigned long user;  // who runs the program
  bool folder_sticky;
  bool folder_world_writable;
};

// The kernel's rule for links in shared folders such as /tmp
// (fs.protected_symlinks): a link in a sticky folder everyone may write to is
// followed only by its owner, or when the folder's owner made it. Another
// user could otherwise point the forecast at any file the user may write.
bool may_follow_link(const LinkFacts& link);

}  // namespace tianqi::platform
