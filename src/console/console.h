#pragma once

// Console messages. Text is UTF-8 inside the program and is converted to what
// the console reads on the way out (platform/locale.h); every line ends with a
// line feed. The system writes the bytes (platform/console_stream.h).

#include <string_view>

namespace tianqi::console {

// Prints one line on standard output unbuffered, so that it keeps its place
// among the diagnostics on standard error. A failed write does not stop the
// run: it is remembered for check_output(), and later lines are dropped.
void print_line(std::string_view utf8);

// Throws std::runtime_error naming the cause when a line could not be written
// to standard output, unless its reader went away (a closed pipe), which a
// pipeline does on purpose.
void check_output();

// Prints one diagnostic line on standard error, made one line of text a
// terminal shows as written (diagnostic_line() in control_characters.h), so
// that whatever it quotes from outside cannot drive the terminal. Never
// throws: it reports the failures that end the run, so a line it cannot
// convert goes out as UTF-8.
void print_error_line(std::string_view utf8) noexcept;

}  // namespace tianqi::console
