#include "fake_site.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>

namespace tianqi::test {

namespace {

using Clock = std::chrono::steady_clock;

// A connection that sends no request for this long is closed.
constexpr int kIdleTimeoutMs = 60'000;
// A peer that takes no bytes for this long is given up.
constexpr int kSendStallTimeoutMs = 30'000;
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kMaxRequestBody = 1024 * 1024;
constexpr std::size_t kPieceSize = 64 * 1024;

std::runtime_error system_error(const std::string& what) {
  return std::runtime_error("fake site: " + what + ": " + std::strerror(errno));
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool icontains(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (iequals(haystack.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

std::string trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

enum class Wait { ready, stopped, timed_out };

// Waits for `events` on `fd`; gives up when the stop pipe turns readable.
Wait wait_for(int fd, short events, int stop_fd, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const int n = poll(fds, 2, static_cast<int>(std::max<long long>(0, left.count())));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wait::stopped;
    }
    if (fds[1].revents != 0) return Wait::stopped;
    if (fds[0].revents != 0) return Wait::ready;
    if (Clock::now() >= deadline) return Wait::timed_out;
  }
}

class Connection {
 public:
  Connection(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {}
  ~Connection() { close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  std::optional<ReceivedRequest> read_request();
  bool send_all(std::string_view data);
  // Holds the connection open until the peer closes it or the site stops.
  void wait_until_closed();
  // Waits `ms`; false when the peer closed the connection or the site stops first.
  bool pause(int ms);
  // Joins the connection to 127.0.0.1:`port` until either end closes, the
  // site stops or nothing moves for the idle time.
  void relay_to(std::uint16_t port);

 private:
  bool fill(int timeout_ms);

  int fd_;
  int stop_fd_;
  std::string buffer_;
};

bool Connection::fill(int timeout_ms) {
  if (wait_for(fd_, POLLIN, stop_fd_, timeout_ms) != Wait::ready) return false;
  char chunk[16 * 1024];
  for (;;) {
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

std::optional<ReceivedRequest> Connection::read_request() {
  std::size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (buffer_.size() > kMaxHeadBytes || !fill(kIdleTimeoutMs)) return std::nullopt;
  }
  const std::string head = buffer_.substr(0, end);
  buffer_.erase(0, end + 4);

  ReceivedRequest request;
  std::size_t line_end = head.find("\r\n");
  request.request_line = head.substr(0, line_end);
  // Method up to the first space, version after the last: a raw space sent
  // inside the target stays visible in `target`.
  const std::size_t first_space = request.request_line.find(' ');
  const std::size_t last_space = request.request_line.rfind(' ');
  if (first_space == std::string::npos || last_space == first_space) return std::nullopt;
  request.method = request.request_line.substr(0, first_space);
  request.target = request.request_line.substr(first_space + 1, last_space - first_space - 1);
  request.version = request.request_line.substr(last_space + 1);
  request.path = target_path(request.target);

  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
      request.headers.push_back({trim(line), ""});
    } else {
      request.headers.push_back({trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
    }
  }

  if (auto length = request.header("Content-Length")) {
    const std::size_t n = std::strtoull(length->c_str(), nullptr, 10);
    if (n > kMaxRequestBody) return std::nullopt;
    while (buffer_.size() < n) {
      if (!fill(kIdleTimeoutMs)) return std::nullopt;
    }
    buffer_.erase(0, n);
  }
  return request;
}

bool Connection::send_all(std::string_view data) {
  while (!data.empty()) {
    if (wait_for(fd_, POLLOUT, stop_fd_, kSendStallTimeoutMs) != Wait::ready) return false;
    const ssize_t n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool Connection::pause(int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return true;
    switch (wait_for(fd_, POLLIN, stop_fd_, static_cast<int>(left.count()))) {
      case Wait::timed_out:
        return true;
      case Wait::stopped:
        return false;
      case Wait::ready:
        // Whatever the client sends is dropped; its end closes the connection.
        if (!fill(0)) return false;
        buffer_.clear();
    }
  }
}

void Connection::wait_until_closed() {
  while (fill(kIdleTimeoutMs)) buffer_.clear();
}

void Connection::relay_to(std::uint16_t port) {
  const int other = connect_loopback(port);
  if (other < 0) return;
  bool open = buffer_.empty() || send(other, buffer_.data(), buffer_.size(), MSG_NOSIGNAL) ==
                                     static_cast<ssize_t>(buffer_.size());
  buffer_.clear();
  char chunk[16 * 1024];
  while (open) {
    pollfd fds[3] = {{fd_, POLLIN, 0}, {other, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    const int n = poll(fds, 3, kIdleTimeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || fds[2].revents != 0) break;
    for (int i = 0; i < 2 && open; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t got = recv(fds[i].fd, chunk, sizeof chunk, 0);
      open =
          got > 0 && send(fds[1 - i].fd, chunk, static_cast<std::size_t>(got), MSG_NOSIGNAL) == got;
    }
  }
  close(other);
}

// Streaming zlib compressor for the gzip and deflate content codings.
class Compressor {
 public:
  explicit Compressor(ContentCoding coding) {
    // deflate as a content coding is the zlib format; gzip adds 16 to the window bits.
    const int window_bits = coding == ContentCoding::gzip ? 15 + 16 : 15;
    if (deflateInit2(&stream_, Z_BEST_SPEED, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
      throw std::runtime_error("fake site: deflateInit2 failed");
    }
  }
  ~Compressor() { deflateEnd(&stream_); }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  void feed(std::string_view data, bool finish, std::string& out) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream_.avail_in = static_cast<uInt>(data.size());
    const int flush = finish ? Z_FINISH : Z_NO_FLUSH;
    unsigned char chunk[16 * 1024];
    int rc;
    do {
      stream_.next_out = chunk;
      stream_.avail_out = sizeof chunk;
      rc = deflate(&stream_, flush);
      if (rc == Z_STREAM_ERROR) throw std::runtime_error("fake site: deflate failed");
      out.append(reinterpret_cast<char*>(chunk), sizeof chunk - stream_.avail_out);
    } while (stream_.avail_out == 0 || (finish && rc != Z_STREAM_END));
  }

 private:
  z_stream stream_{};
};

// Filler bytes for huge bodies: harmless mark-up without day entries, whole
// lines padded with spaces, so that mark-up after the filler starts outside
// any tag.
std::string filler_piece(std::size_t size) {
  static const std::string line = "<p class=\"filler\">lorem ipsum dolor sit amet</p>\n";
  std::string piece;
  piece.reserve(size);
  while (piece.size() + line.size() <= size) piece += line;
  piece.resize(size, ' ');
  return piece;
}

// Hands `size` bytes of filler to `sink` piece by piece, while it returns true.
bool generate_filler(std::uint64_t size, const std::function<bool(std::string_view)>& sink) {
  const std::string piece = filler_piece(kPieceSize);
  for (; size > piece.size(); size -= piece.size()) {
    if (!sink(piece)) return false;
  }
  return size == 0 || sink(filler_piece(static_cast<std::size_t>(size)));
}

std::string compressed(const Response& response, ContentCoding coding) {
  Compressor compressor(coding);
  std::string out;
  generate_filler(response.filler_size, [&](std::string_view piece) {
    compressor.feed(piece, false, out);
    return true;
  });
  compressor.feed(response.body, true, out);
  return out;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 404:
      return "Not Found";
    case 407:
      return "Proxy Authentication Required";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

std::string hex(std::uint64_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(n));
  return text;
}

// Sends `response`; returns whether the connection may carry another request.
bool send_response(Connection& connection, const Response& response, bool client_closes) {
  switch (response.fault) {
    case Fault::close_without_answer:
      return false;
    case Fault::never_answer:
      connection.wait_until_closed();
      return false;
    case Fault::not_http:
      connection.send_all(response.body);
      return false;
    case Fault::trickle:
      if (!connection.send_all(response.body)) return false;
      for (int i = 0; i < response.trickle.times; ++i) {
        if (!connection.pause(response.trickle.interval_ms) ||
            !connection.send_all(response.trickle.piece)) {
          break;
        }
      }
      return false;
    case Fault::raw_held_open:
      if (connection.send_all(response.body)) connection.wait_until_closed();
      return false;
    default:
      break;
  }

  ContentCoding coding = response.coding;
  if (response.fault == Fault::corrupt_coding && coding == ContentCoding::identity) {
    coding = ContentCoding::gzip;
  }
  const bool stream_filler = response.filler_size > 0 && coding == ContentCoding::identity;
  std::string body;
  if (coding != ContentCoding::identity) {
    body = compressed(response, coding);
    if (response.fault == Fault::corrupt_coding) {
      // First byte of deflate data 0xff: final block of the reserved type 3.
      const std::size_t first_block = coding == ContentCoding::gzip ? 10 : 2;
      if (body.size() > first_block) body[first_block] = static_cast<char>(0xff);
    }
  } else {
    body = response.body;
  }
  const std::uint64_t length = stream_filler ? response.filler_size + body.size() : body.size();
  const bool truncated = response.fault == Fault::truncated_body;

  std::string head =
      "HTTP/1.1 " + std::to_string(response.status) + " " + reason_phrase(response.status) + "\r\n";
  const bool has_type =
      std::any_of(response.headers.begin(), response.headers.end(),
                  [](const Header& h) { return iequals(h.name, "Content-Type"); });
  if (!has_type) head += "Content-Type: text/html\r\n";
  if (coding == ContentCoding::gzip) head += "Content-Encoding: gzip\r\n";
  if (coding == ContentCoding::deflate) head += "Content-Encoding: deflate\r\n";
  if (response.chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else {
    head += "Content-Length: " + std::to_string(truncated ? length + 1000 : length) + "\r\n";
  }
  for (const Header& h : response.headers) head += h.name + ": " + h.value + "\r\n";
  if (client_closes || truncated) head += "Connection: close\r\n";
  head += "\r\n";
  if (!connection.send_all(head)) return false;

  auto send_piece = [&](std::string_view piece) {
    if (!response.chunked) return connection.send_all(piece);
    return connection.send_all(hex(piece.size()) + "\r\n") && connection.send_all(piece) &&
           connection.send_all("\r\n");
  };
  if (stream_filler && !generate_filler(response.filler_size, send_piece)) return false;
  for (std::size_t at = 0; at < body.size(); at += kPieceSize) {
    if (!send_piece(std::string_view(body).substr(at, kPieceSize))) return false;
  }
  if (truncated) return false;
  if (response.chunked && !connection.send_all("0\r\n\r\n")) return false;
  return !client_closes;
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

int connect_loopback(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string target_path(std::string_view target) {
  std::string_view path = target;
  if (!path.starts_with("/")) {
    const std::size_t scheme_end = path.find("://");
    if (scheme_end == std::string_view::npos) return std::string(path);
    const std::size_t slash = path.find('/', scheme_end + 3);
    path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
  }
  return std::string(path.substr(0, path.find('?')));
}

Response Response::page(std::string body, int status) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Response Response::redirect(std::string location, int status) {
  Response r;
  r.status = status;
  r.headers.push_back({"Location", std::move(location)});
  r.body = "<html><body><p>moved</p></body></html>";
  return r;
}

Response Response::with_fault(Fault fault) {
  Response r = page("<html><body><p>fault</p></body></html>");
  r.fault = fault;
  return r;
}

FakeSite::FakeSite()
    : default_response_(Response::page(
          "<html><head><title>404</title></head><body><h1>Not Found</h1></body></html>", 404)) {
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) throw system_error("pipe2");
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw system_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_fd_, 64) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const auto error = system_error("listen on 127.0.0.1");
    close(listen_fd_);
    close(stop_pipe_[0]);
    close(stop_pipe_[1]);
    throw error;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeSite::~FakeSite() { stop(); }

std::string FakeSite::proxy_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeSite::serve(std::string path, Response response) {
  std::lock_guard lock(mutex_);
  routes_[std::move(path)] = std::move(response);
}

void FakeSite::serve_default(Response response) {
  std::lock_guard lock(mutex_);
  default_response_ = std::move(response);
}

std::vector<ReceivedRequest> FakeSite::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeSite::stop() {
  if (!acceptor_.joinable()) return;
  stopping_ = true;
  const char byte = 'x';
  while (write(stop_pipe_[1], &byte, 1) < 0 && errno == EINTR) {
  }
  acceptor_.join();
  // The acceptor is gone, so the list no longer grows.
  for (Worker& w : connections_) w.thread.join();
  connections_.clear();
  close(listen_fd_);
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

void FakeSite::accept_loop() {
  while (!stopping_) {
    const Wait w = wait_for(listen_fd_, POLLIN, stop_pipe_[0], 1000);
    if (w == Wait::stopped) return;
    if (w == Wait::timed_out) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    std::erase_if(connections_, [](Worker& w) {
      if (!*w.done) return false;
      w.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    connections_.push_back({std::thread([this, fd, done] {
                              handle_connection(fd);
                              *done = true;
                            }),
                            done});
  }
}

Response FakeSite::response_for(const std::string& path) const {
  const auto it = routes_.find(path);
  return it == routes_.end() ? default_response_ : it->second;
}

namespace {

std::string base64(std::string_view bytes) {
  static constexpr char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k) {
      group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    for (size_t k = 0; k < 4; ++k) {
      out += k <= n ? digits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return out;
}

}  // namespace

void FakeSite::require_proxy_login(std::string user, std::string password) {
  std::lock_guard lock(mutex_);
  proxy_authorization_ = "Basic " + base64(user + ":" + password);
}

void FakeSite::tunnel_to(std::uint16_t port) {
  std::lock_guard lock(mutex_);
  tunnel_port_ = port;
}

void FakeSite::handle_connection(int fd) try {
  Connection connection(fd, stop_pipe_[0]);
  for (;;) {
    std::optional<ReceivedRequest> request = connection.read_request();
    if (!request) return;
    Response response;
    std::optional<std::uint16_t> tunnel;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(*request);
      response = response_for(request->path);
      if (proxy_authorization_ && request->header("Proxy-Authorization") != proxy_authorization_) {
        response = Response::page("<html><body>login wanted</body></html>", 407);
        response.headers.push_back({"Proxy-Authenticate", "Basic realm=\"fake\""});
      } else if (request->method == "CONNECT" && tunnel_port_) {
        tunnel = tunnel_port_;
      }
    }
    if (tunnel) {
      if (connection.send_all("HTTP/1.1 200 Connection established\r\n\r\n")) {
        connection.relay_to(*tunnel);
      }
      return;
    }
    const auto connection_header = request->header("Connection");
    const bool client_closes = connection_header && icontains(*connection_header, "close");
    if (!send_response(connection, response, client_closes)) return;
  }
} catch (const std::exception&) {
  // A response that cannot be built only ends its connection; the client sees it closed.
}

}  // namespace tianqi::test
