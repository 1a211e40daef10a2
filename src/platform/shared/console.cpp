// Console rules both systems share; platform/console_stream.h does the writing.

#include "platform/console.h"

#include <stdexcept>
#include <string>

#include "platform/console_stream.h"
#include "text/control_characters.h"

namespace tianqi::platform {
namespace {

// The first error of a write to standard output; later lines are not tried.
StreamError output_error = 0;

}  // namespace

void print_line(std::string_view utf8) {
  if (output_error == 0) output_error = write_stream_line(Stream::output, utf8, false);
}

void check_output() {
  // A reader that went away (`tianqi | head -n 2`) stopped reading on purpose.
  if (output_error != 0 && !is_reader_gone(output_error)) {
    throw std::runtime_error("cannot write to standard output: " +
                             stream_error_message(output_error));
  }
}

void print_error_line(std::string_view utf8) noexcept {
  // Diagnostics quote what servers, pages and files hold: every line is made
  // safe here, the one way they all go out.
  std::string line;
  try {
    line = diagnostic_line(utf8);
  } catch (...) {
    line.clear();
  }
  if (line.empty() && !utf8.empty()) line = "(a diagnostic that could not be shown: out of memory)";
  try {
    write_stream_line(Stream::error, line, false);
    return;
  } catch (...) {
    // No converter to the console's codeset, or no memory: UTF-8 as it is
    // beats no diagnostic at all.
  }
  try {
    write_stream_line(Stream::error, line, true);
  } catch (...) {
  }
}

}  // namespace tianqi::platform
