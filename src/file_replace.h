#pragma once

// Replacing a file's contents so that a reader, or a crash, sees either the
// old contents or the new ones, never a mixture. POSIX; a port replaces this unit.

#include <string>
#include <string_view>

namespace tianqi {

// Writes `contents` to a new temporary file beside `path`, flushes it to disk
// and renames it over `path`. A symbolic link at `path` stays and its target
// is replaced. A replaced file keeps its owner, group and mode bits; a new one
// gets 0666 less the umask. The old file must be writable, as for any writer.
// Where the new file cannot be given the old owner and group, and where the
// target is not a regular file (a FIFO, a device), the file is written in
// place instead. A directory is a failure. On failure the temporary file is
// removed, `path` is left as it was (unless written in place), and
// std::runtime_error is thrown. SIGINT, SIGTERM and SIGHUP remove the
// temporary file before they end the process.
void replace_file(const std::string& path, std::string_view contents);

}  // namespace tianqi
