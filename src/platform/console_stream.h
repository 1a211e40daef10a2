#pragma once

// The standard streams as the system has them: writing bytes to one and
// naming the errors a write can meet. What goes out and in which codeset is
// decided in console/console.cpp.

#include <string>
#include <string_view>

namespace tianqi::platform {

enum class Stream { output, error };

// A system error code: errno on POSIX, GetLastError() on Windows; 0 for none.
using StreamError = unsigned long;

// Whether `stream` is a console that takes characters rather than bytes (a
// Windows console): whatever its code page, it shows UTF-8 text as written.
// A POSIX terminal reads bytes, as a pipe or a file does.
bool takes_characters(Stream stream);

// Writes all of `bytes` to `stream`: UTF-8 text where takes_characters(),
// else bytes as they are. Returns 0 or the error of the failed write.
StreamError write_stream(Stream stream, std::string_view bytes);

// Whether the error says the stream's reader went away (a closed pipe).
bool is_reader_gone(StreamError error);

// The system's description of the error.
std::string stream_error_message(StreamError error);

}  // namespace tianqi::platform
