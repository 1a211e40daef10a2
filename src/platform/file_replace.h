#pragma once

// Replacing a file's contents so that a reader, or a crash, finds the old
// contents or the new ones: atomically where a new file can take the old
// one's place, else in place behind a copy of the old bytes.

#include <functional>
#include <string>
#include <string_view>

namespace tianqi::platform {

// A line the run says on standard error beside its work, and a hint after it
// where there is one.
struct FileNote {
  std::string text;
  std::string hint = "";
};
using NoteSink = std::function<void(const FileNote&)>;

// Writes `contents` (UTF-8) to `path`, one run at a time: a run waits up to
// 30 s for another that is writing the same folder, then fails. As a rule a
// new temporary file beside `path` is written, flushed to disk and renamed
// over it; a replaced file keeps what the system records about it beside the
// contents (owner, permissions, attributes), a new one gets the defaults of
// a plainly created file. Where a new file would lose something (another
// name of the file, its owner), cannot be made beside it, or cannot be
// renamed over it (a mount point), the old file is written in place instead:
// its old bytes are first copied beside it (copy_name()), its space reserved,
// and the copy removed once the new bytes are on disk; a failed step puts
// the old bytes back, and a run that finds a copy a stopped run left puts it
// back first, where the copy proves to be of this file as the stopped write
// left it (platform/shared/journal.h); any other copy is never put back. A
// file of more than 1 MiB is not written in place. The old file must be
// writable, as for any writer; a directory
// is a failure. On failure `path` keeps its old contents and
// std::runtime_error (FixableError where the user can put it right) is
// thrown, naming `path` and the step that failed. Temporary files that a
// killed run of the same user left beside `path` are removed
// (platform/shared/temporary_name.h). The steps and their order are
// platform/shared/replace_sequence.h; what each system keeps is told in its
// implementation. What the run should also say on standard error is told to
// `tell` as it happens.
void replace_file(const std::string& path, std::string_view contents, const NoteSink& tell = {});

}  // namespace tianqi::platform
