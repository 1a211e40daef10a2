#pragma once

// Replacing a file's contents so that a reader, or a crash, finds the old
// contents or the new ones: atomically where a new file can take the old
// one's place, else in place behind a copy of the old bytes. The steps, in
// their order, are written once here: take the writers' lock, look at the
// old file, open it, put back what a stopped run left half written, choose
// the way, then either write a temporary file and rename it over the old
// one, or write the old file in place behind a copy of its bytes. Each
// system supplies the steps (platform/file_replace.h); what they mean, what
// follows a failure and what the user is told are decided here.

#include <functional>
#include <string>
#include <string_view>

#include "platform/file_replace.h"

namespace tianqi::file_replace {

using platform::ErrorKind;
using platform::ReplaceSteps;
using platform::StepFailure;
using platform::System;
using platform::SystemError;

// A line the run says on standard error beside its work, and a hint after it
// where there is one.
struct FileNote {
  std::string text;
  std::string hint = "";
};
using NoteSink = std::function<void(const FileNote&)>;

// Writes `contents` to `path` through `steps` (platform::make_replace_steps
// (path)), one run at a time: a run waits up to 30 s for another that is
// writing the same folder, then fails. As a rule a new temporary file beside
// `path` is written, flushed to disk and renamed over it; a replaced file
// keeps what the system records about it beside the contents (owner,
// permissions, attributes), a new one gets the defaults of a plainly created
// file. Where a new file would lose something (another name of the file, its
// owner), cannot be made beside it, or cannot be renamed over it (a mount
// point), the old file is written in place instead: its old bytes are first
// copied beside it (copy_name()), its space reserved, and the copy removed
// once the new bytes are on disk; a failed step puts the old bytes back, and
// a run that finds a copy a stopped run left puts it back first, where the
// copy proves to be of this file as the stopped write left it
// (file_replace/journal.h); any other copy is never put back. A file of more
// than 1 MiB is not written in place. The old file must be writable, as for
// any writer; a directory is a failure. On failure `path` keeps its old
// contents and std::runtime_error (FixableError where the user can put it
// right) is thrown, saying "cannot write <path>: <step>: <why>". Temporary
// files that a killed run of the same user left beside `path` are removed
// (file_replace/temporary_name.h). What the run should also say on standard
// error (a copy put back, or found and not used) is told to `tell` as it
// happens, before any later failure.
void replace_file(const std::string& path, std::string_view contents, ReplaceSteps& steps,
                  const NoteSink& tell = {});

// How to make a read-only file writable, and what to do about a file another
// program holds open: said after the failure.
std::string read_only_hint(System system, std::string_view file_name);
std::string held_file_hint(std::string_view file_name);

}  // namespace tianqi::file_replace
