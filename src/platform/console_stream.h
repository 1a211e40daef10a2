#pragma once

// What the system does for console.h: writing one line to a standard stream
// and naming the errors a write can meet. The rules around it (the first
// error, a reader that went away, the UTF-8 fallback) are in
// platform/shared/console.cpp.

#include <string>
#include <string_view>

namespace tianqi::platform {

enum class Stream { output, error };

// A system error code: errno on POSIX, GetLastError() on Windows; 0 for none.
using StreamError = unsigned long;

// Writes `utf8` and a line feed to `stream`, converted to what its reader
// expects, or as UTF-8 bytes when `as_utf8`. Returns 0 or the error of the
// failed write; throws when the text cannot be converted.
StreamError write_stream_line(Stream stream, std::string_view utf8, bool as_utf8);

// Whether the error says the stream's reader went away (a closed pipe).
bool is_reader_gone(StreamError error);

// The system's description of the error.
std::string stream_error_message(StreamError error);

}  // namespace tianqi::platform
