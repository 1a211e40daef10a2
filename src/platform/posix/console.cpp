/*
 * Turns UTF-8 messages into the console's codeset and writes each one as a flushed line to
 * standard output or standard error.
 */
#include "platform/console.h"

#include <cstdio>
#include <string>

#include "platform/locale.h"
#include "platform/text_codec.h"

namespace tianqi::console {
namespace {

void write_line(std::FILE* stream, std::string_view utf8) {
  // Looked up on the first line printed and kept, so a later locale change has no effect.
  static const std::string codeset = locale::console_codeset();
  std::string line =
      codeset == "UTF-8" ? std::string(utf8) : text_codec::encode_lossy(utf8, codeset);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace

void print_line(std::string_view utf8) { write_line(stdout, utf8); }

void print_error_line(std::string_view utf8) { write_line(stderr, utf8); }

}  // namespace tianqi::console
