/*
 * Writes bytes straight to the descriptor of standard output or standard error, with no buffer
 * between, and returns 0 or the errno value, which the other functions classify or put into words.
 */
#include "platform/console_stream.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tianqi::platform {

bool takes_characters(Stream) { return false; }

StreamError write_stream(Stream stream, std::string_view bytes) {
  const int fd = stream == Stream::output ? STDOUT_FILENO : STDERR_FILENO;
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written >= 0) {
      // A write may take only part: of 10 bytes with 4 taken, 6 go round again.
      bytes.remove_prefix(static_cast<size_t>(written));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A stream inherited in non-blocking mode: wait until it takes more.
      pollfd ready{fd, POLLOUT, 0};
      poll(&ready, 1, -1);
    } else if (errno != EINTR) {
      return static_cast<StreamError>(errno);
    }
  }
  return 0;
}

bool is_reader_gone(StreamError error) { return error == EPIPE; }

std::string stream_error_message(StreamError error) {
  return std::strerror(static_cast<int>(error));
}

}  // namespace tianqi::platform
