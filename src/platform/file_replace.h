#pragma once

// Replacing a file's contents so that a reader, or a crash, sees either the
// old contents or the new ones, never a mixture.

#include <string>
#include <string_view>

namespace tianqi::platform {

// Writes `contents` to a new temporary file beside `path` (UTF-8), flushes it
// to disk and renames it over `path`. A replaced file keeps what the system
// records about it beside the contents (owner, permissions, attributes); a
// new one gets the defaults of a plainly created file. The old file must be
// writable, as for any writer; a directory is a failure. Where a new file
// would lose something (another name of the file, its owner) or cannot be
// made beside it, the old file is written in place instead, with its space
// reserved first and its old contents put back if a step fails
// (platform/shared/write_rules.h, in_place_write.h). On failure the
// temporary file is removed, `path` keeps its old contents and
// std::runtime_error is thrown, naming `path` and the step that failed. While
// the temporary file exists, a request from outside to end the process
// removes it first; temporary files that a killed run of the same user left
// beside `path` are removed (platform/shared/temporary_name.h). What each
// system keeps, and when it writes in place, is told in its implementation.
void replace_file(const std::string& path, std::string_view contents);

}  // namespace tianqi::platform
