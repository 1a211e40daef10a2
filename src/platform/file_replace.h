#pragma once

// Replacing a file's contents so that a reader, or a crash, sees either the
// old contents or the new ones, never a mixture.

#include <string>
#include <string_view>

namespace tianqi {

// The line terminator of the system's text files: "\n", or "\r\n" on Windows.
std::string_view native_line_end();

// Writes `contents` to a new temporary file beside `path` (UTF-8), flushes it
// to disk and renames it over `path`. On POSIX a symbolic link at `path` stays
// and its target is replaced; a replaced file keeps its permission bits, a new
// one gets 0666 less the umask. On Windows a read-only file is not replaced.
// On failure the temporary file is removed, `path` is left as it was, and
// std::runtime_error is thrown.
void replace_file(const std::string& path, std::string_view contents);

}  // namespace tianqi
