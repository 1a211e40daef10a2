#pragma once

// An https site on 127.0.0.1 for tests: a TLS server whose certificate (for
// "localhost" and 127.0.0.1) is signed by a certificate authority made for
// this object alone, so that only a test that trusts that authority reaches
// it. What it decrypts goes to a plain HTTP server on 127.0.0.1 (a FakeSite,
// which records the requests and answers them), and the answers come back.
// Every wait is bounded and the destructor stops the threads.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tianqi::test {

class TlsFront {
 public:
  explicit TlsFront(std::uint16_t backend_port);  // throws on failure
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  std::uint16_t port() const { return port_; }
  // The authority's certificate, PEM and DER.
  const std::string& authority_pem() const { return authority_pem_; }
  const std::string& authority_der() const { return authority_der_; }

  // Closes the listener and every connection and joins the threads. Idempotent.
  void stop();

 private:
  struct Keys;
  void accept_loop();
  void handle_connection(int fd);

  std::unique_ptr<Keys> keys_;
  std::string authority_pem_;
  std::string authority_der_;
  std::uint16_t backend_port_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace tianqi::test
