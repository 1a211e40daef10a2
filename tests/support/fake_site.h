#pragma once

// A stand-in for the forecast website: an HTTP/1.1 server on 127.0.0.1 that
// runs in background threads of the test process. The program under test
// reaches it as its HTTP proxy (http_proxy=http://127.0.0.1:PORT), so every
// request arrives in absolute form ("GET http://HOST/weather/CODE.shtml").
//
// A CONNECT (a tunnel for https) is recorded like any other request, with
// "HOST:PORT" as its target and path; the 404 page that answers it by
// default refuses the tunnel, unless tunnel_to names where tunnels lead.
//
// Responses are chosen by the path of the request target; each can be a
// plain page, a compressed one, a redirect, or one of the faults below. Every
// wait is bounded and the destructor stops all threads.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tianqi::test {

struct Header {
  std::string name;
  std::string value;
};

struct ReceivedRequest {
  std::string request_line;  // without CR LF
  std::string method;
  std::string target;   // as sent, e.g. "http://host/weather/1.shtml"
  std::string version;  // e.g. "HTTP/1.1"
  std::string path;     // path part of the target, escapes kept as sent, no query
  std::vector<Header> headers;

  // Value of the first header of that name (compared without case).
  std::optional<std::string> header(std::string_view name) const;
};

enum class ContentCoding { identity, gzip, deflate };

enum class Fault {
  none,
  close_without_answer,  // read the request, then close the connection
  never_answer,          // read the request, then hold the connection until stopped
  truncated_body,        // announce more body bytes than are sent, then close
  corrupt_coding,        // compressed body whose first deflate block is invalid
  not_http,              // send the body bytes alone, without status line, then close
  trickle,               // send the body bytes alone, then `trickle` piece by piece
  raw_held_open,         // send the body bytes alone, then hold the connection until stopped
};

// What a trickling answer keeps sending after its first bytes: `piece`, once
// every `interval_ms`, at most `times` times, while the client stays.
struct Trickle {
  std::string piece;
  int interval_ms = 1000;
  int times = 0;
};

struct Response {
  int status = 200;
  std::vector<Header> headers;  // sent after the generated ones; a Content-Type here wins
  std::string body;
  ContentCoding coding = ContentCoding::identity;
  bool chunked = false;  // Transfer-Encoding: chunked instead of Content-Length
  // When non-zero this many generated filler bytes (mark-up without day
  // entries that ends outside any tag) come before `body`, produced while
  // sending so that huge bodies never sit in memory.
  std::uint64_t filler_size = 0;
  Fault fault = Fault::none;
  Trickle trickle;  // for Fault::trickle

  static Response page(std::string body, int status = 200);
  static Response redirect(std::string location, int status = 302);
  static Response with_fault(Fault fault);
};

class FakeSite {
 public:
  FakeSite();  // listens on an ephemeral port of 127.0.0.1; throws on failure
  ~FakeSite();
  FakeSite(const FakeSite&) = delete;
  FakeSite& operator=(const FakeSite&) = delete;

  std::uint16_t port() const { return port_; }
  std::string proxy_url() const;  // "http://127.0.0.1:PORT"

  // Response for requests whose target path is exactly `path`.
  void serve(std::string path, Response response);
  // Response for every other path (initially a 404 page without day entries).
  void serve_default(Response response);
  // Acts as a proxy that wants a login: a request without
  // "Proxy-Authorization: Basic" of `user`:`password` is answered with 407
  // and a Basic challenge (and is recorded like any other).
  void require_proxy_login(std::string user, std::string password);

  // Acts as a proxy that opens tunnels: a CONNECT that passes the login
  // check is answered 200 and its connection joined to 127.0.0.1:`port`,
  // whatever address it names.
  void tunnel_to(std::uint16_t port);

  // Requests received so far, in arrival order.
  std::vector<ReceivedRequest> requests() const;

  // Closes the listener and every connection and joins the threads. Idempotent.
  void stop();

 private:
  void accept_loop();
  void handle_connection(int fd);
  Response response_for(const std::string& path) const;

  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};  // readable once stop() was called
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  std::map<std::string, Response> routes_;
  Response default_response_;
  std::optional<std::string> proxy_authorization_;  // the header value a login must send
  std::optional<std::uint16_t> tunnel_port_;
  std::vector<ReceivedRequest> requests_;
  // One thread per connection; finished ones are joined as new ones come, so
  // a long-running site does not collect them.
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> connections_;
  std::thread acceptor_;
};

// A connection to 127.0.0.1:`port`, or -1.
int connect_loopback(std::uint16_t port);

// Path part of a request target in origin or absolute form, without the query.
std::string target_path(std::string_view target);

}  // namespace tianqi::test
