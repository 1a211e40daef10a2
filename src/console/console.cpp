// The console's rules on both systems; platform/console_stream.h does the writing.

#include "console/console.h"

#include <stdexcept>
#include <string>

#include "encoding/codec.h"
#include "platform/console_stream.h"
#include "platform/locale.h"
#include "text/control_characters.h"

namespace tianqi::console {
namespace {

using platform::Stream;
using platform::StreamError;

// The first error of a write to standard output; later lines are not tried.
StreamError output_error = 0;

// Writes `utf8` and a line feed to `stream`, converted to the console's
// codeset, or as UTF-8 bytes when `as_utf8` or where the stream takes
// characters. Returns 0 or the error of the failed write; throws when the
// text cannot be converted.
StreamError write_line(Stream stream, std::string_view utf8, bool as_utf8) {
  std::string line(utf8);
  line += '\n';
  if (!as_utf8 && !platform::takes_characters(stream)) {
    static const platform::Codeset codeset = platform::console_codeset();
    if (!encoding::is_utf8(codeset)) line = encoding::encode_lossy(line, codeset);
  }
  return platform::write_stream(stream, line);
}

}  // namespace

void print_line(std::string_view utf8) {
  if (output_error == 0) output_error = write_line(Stream::output, utf8, false);
}

void check_output() {
  // A reader that went away (`tianqi | head -n 2`) stopped reading on purpose.
  if (output_error != 0 && !platform::is_reader_gone(output_error)) {
    throw std::runtime_error("cannot write to standard output: " +
                             platform::stream_error_message(output_error));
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
    write_line(Stream::error, line, false);
    return;
  } catch (...) {
    // No converter to the console's codeset, or no memory: UTF-8 as it is
    // beats no diagnostic at all.
  }
  try {
    write_line(Stream::error, line, true);
  } catch (...) {
  }
}

}  // namespace tianqi::console
