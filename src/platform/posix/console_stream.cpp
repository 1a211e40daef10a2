#include "platform/console_stream.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "encoding/codec.h"
#include "platform/locale.h"

namespace tianqi::platform {
namespace {

// Writes all of `bytes`; returns 0 or the errno of the failure.
StreamError write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written >= 0) {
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

}  // namespace

StreamError write_stream_line(Stream stream, std::string_view utf8, bool as_utf8) {
  static const Codeset codeset = platform::console_codeset();
  const int fd = stream == Stream::output ? STDOUT_FILENO : STDERR_FILENO;
  std::string line = as_utf8 || encoding::is_utf8(codeset) ? std::string(utf8)
                                                           : encoding::encode_lossy(utf8, codeset);
  line += '\n';
  return write_all(fd, line);
}

bool is_reader_gone(StreamError error) { return error == EPIPE; }

std::string stream_error_message(StreamError error) {
  return std::strerror(static_cast<int>(error));
}

}  // namespace tianqi::platform
