#include "platform/console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/locale.h"
#include "platform/text_codec.h"

namespace tianqi::console {
namespace {

// The first error of a write to standard output; later lines are not tried.
int output_error = 0;

std::string console_text(std::string_view utf8) {
  static const std::string codeset = locale::console_codeset();
  return codeset == "UTF-8" ? std::string(utf8) : text_codec::encode_lossy(utf8, codeset);
}

// Writes all of `bytes`; returns 0 or the errno of the failure.
int write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written >= 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A stream inherited in non-blocking mode: wait until it takes more.
      pollfd ready{fd, POLLOUT, 0};
      poll(&ready, 1, -1);
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

int write_line(int fd, std::string_view text) noexcept {
  const int error = write_all(fd, text);
  return error != 0 ? error : write_all(fd, "\n");
}

}  // namespace

void print_line(std::string_view utf8) {
  if (output_error == 0) output_error = write_line(STDOUT_FILENO, console_text(utf8));
}

void check_output() {
  // A reader that went away (`tianqi | head -n 2`) stopped reading on purpose.
  if (output_error != 0 && output_error != EPIPE) {
    throw std::runtime_error(std::string("cannot write to standard output: ") +
                             std::strerror(output_error));
  }
}

void print_error_line(std::string_view utf8) noexcept {
  try {
    write_line(STDERR_FILENO, console_text(utf8));
    return;
  } catch (...) {
    // No converter to the console's codeset, or no memory: UTF-8 as it is
    // beats no diagnostic at all.
  }
  write_line(STDERR_FILENO, utf8);
}

}  // namespace tianqi::console
