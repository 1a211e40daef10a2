#pragma once

// Replacing a file's contents so that a reader, or a crash, sees either the
// old contents or the new ones, never a mixture. POSIX; a port replaces this unit.

#include <string>
#include <string_view>

namespace tianqi {

// Writes `contents` to a new temporary file beside `path`, flushes it to disk
// and renames it over `path`. A symbolic link at `path` stays and its target
// is replaced. A replaced file keeps its permission bits; a new one gets
// 0666 less the umask. On failure the temporary file is removed, `path` is
// left as it was, and std::runtime_error is thrown.
void replace_file(const std::string& path, std::string_view contents);

}  // namespace tianqi
