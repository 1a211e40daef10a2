#pragma once

// The writer's choices that need no system call: whether the old file is
// replaced by a new one or written in place, and whether a symbolic link at
// its name may be followed.

#include <cstdint>

#include "platform/file_replace.h"

namespace tianqi::file_replace {

using platform::WriteFacts;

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

using platform::LinkFacts;

// The kernel's rule for links in shared folders such as /tmp
// (fs.protected_symlinks): a link in a sticky folder everyone may write to is
// followed only by its owner, or when the folder's owner made it. Another
// user could otherwise point the forecast at any file the user may write.
bool may_follow_link(const LinkFacts& link);

}  // namespace tianqi::file_replace
