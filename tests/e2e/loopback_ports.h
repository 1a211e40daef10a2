#pragma once

// Ports of 127.0.0.1 that misbehave on purpose, for proxies that refuse or
// never answer.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tianqi::test {

// A port of 127.0.0.1 that refuses connections: bound, so nobody else takes
// it while the test runs, but not listening.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  std::uint16_t port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:PORT"

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// `text` with each "{NAME}" of `ports` replaced by 127.0.0.1:PORT, for proxy
// settings and the messages naming them.
std::string with_ports(std::string text, const std::map<std::string, std::uint16_t>& ports);

// A port of 127.0.0.1 that never completes a connection: it listens, but its
// queue of pending connections is kept full, so a new one waits unanswered.
class UnansweredPort {
 public:
  UnansweredPort();  // throws when the queue does not fill
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::vector<int> waiting_;  // the connections that fill the queue
  std::uint16_t port_ = 0;
};

}  // namespace tianqi::test
