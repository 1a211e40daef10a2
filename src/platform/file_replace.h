#pragma once

// Replacing a file's contents so that a reader, or a crash, sees either the
// old contents or the new ones, never a mixture.

#include <string>
#include <string_view>

namespace tianqi {

// Writes `contents` to a new temporary file beside `path` (UTF-8), flushes it
// to disk and renames it over `path`. A replaced file keeps what the system
// records about it beside the contents (owner, permissions, attributes); a
// new one gets the defaults of a plainly created file. The old file must be
// writable, as for any writer; a directory is a failure. On failure the
// temporary file is removed, `path` is left as it was (unless the system's
// writer had to write it in place) and std::runtime_error is thrown, naming
// `path` and the step that failed. While the temporary file exists, a request
// from outside to end the process removes it first; temporary files that a
// killed run left beside `path` are removed (platform/shared/temporary_name.h).
// What each system keeps, and when it writes in place, is told in its
// implementation.
void replace_file(const std::string& path, std::string_view contents);

}  // namespace tianqi
