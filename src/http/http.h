#pragma once

// What the program's one HTTP request shares on every platform: its limits,
// its failure and its answer. http/fetch makes it over the transport that
// platform/hop_transport.h makes; the other headers of this folder hold the
// rules both transports follow.

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/hop_transport.h"
#include "text/quote.h"

namespace tianqi::http {

// Failures the user may put right on their side, told apart for the hint.
// Both transports tell them apart by the shared rules (transport_rules).
enum class FailureKind {
  other,
  unreachable,        // a host name that does not resolve, or no connection to the site
  proxy_unreachable,  // no connection to the proxy
  timed_out,          // a wait that ran out: no connection, a stall, the whole time spent
};

// What stopped a hop, as the transport's system reported it.
using platform::HopFault;

// What a hop's fault means for the user: a name that does not resolve, no
// route, or an end that takes no connection is the site or the proxy out of
// reach (the network connection or a proxy setting is to blame); a wait that
// ran out is a time-out, except a proxy that never took the connection.
constexpr FailureKind failure_kind(HopFault fault, bool at_proxy, bool connected = false) {
  switch (fault) {
    case HopFault::name_not_resolved:
      return FailureKind::unreachable;
    case HopFault::no_route:
    case HopFault::connection_refused:
    case HopFault::no_connection:
      return at_proxy ? FailureKind::proxy_unreachable : FailureKind::unreachable;
    case HopFault::timed_out:
      return at_proxy && !connected ? FailureKind::proxy_unreachable : FailureKind::timed_out;
    default:
      return FailureKind::other;
  }
}

class RequestError : public std::runtime_error {
 public:
  explicit RequestError(const std::string& what, FailureKind kind = FailureKind::other)
      : std::runtime_error(what), kind_(kind) {}
  // A hop's failure; `at_proxy`: the hop went through a proxy.
  RequestError(const std::string& what, HopFault fault, bool at_proxy, bool connected = false)
      : std::runtime_error(what),
        kind_(failure_kind(fault, at_proxy, connected)),
        fault_(fault),
        at_proxy_(at_proxy) {}
  // `cause`'s facts under a new message.
  RequestError(const std::string& what, const RequestError& cause)
      : std::runtime_error(what),
        kind_(cause.kind_),
        fault_(cause.fault_),
        at_proxy_(cause.at_proxy_) {}
  FailureKind kind() const noexcept { return kind_; }
  HopFault fault() const noexcept { return fault_; }
  bool at_proxy() const noexcept { return at_proxy_; }

 private:
  FailureKind kind_;
  HopFault fault_ = HopFault::none;
  bool at_proxy_ = false;
};

// Limits that keep a run from hanging or filling memory.
inline constexpr long connect_timeout_seconds = 10;
inline constexpr long stall_seconds = 20;  // under 1 byte/s for this long aborts
inline constexpr long total_timeout_seconds = 120;
inline constexpr long max_redirects = 30;
inline constexpr char user_agent[] = "tianqi/" TIANQI_VERSION;
// A forecast page is 40 to 200 KB: 4 MiB, decoded or not, is twenty times the
// largest, and keeps a hostile body's memory and parsing time small.
inline constexpr size_t max_body_bytes = 4 * 1024 * 1024;
// As libcurl has it since CVE-2022-32206: each coding costs a pass over the body.
inline constexpr size_t max_content_codings = 5;

// What the program says when a limit is reached, the same on every platform.
inline std::string body_too_large() {
  return "the response is larger than " + std::to_string(max_body_bytes >> 20) + " MiB";
}
// `announced`: the Content-Length as the message shows it.
inline std::string length_over_cap(std::string_view announced) {
  return "the server announced a body of " + std::string(announced) + " bytes, over the " +
         std::to_string(max_body_bytes >> 20) + " MiB limit";
}
inline std::string too_many_codings() {
  return "more than " + std::to_string(max_content_codings) + " content codings";
}
inline std::string too_many_redirects() {
  return "more than " + std::to_string(max_redirects) + " redirects";
}
inline std::string out_of_time() {
  return "no complete answer within " + std::to_string(total_timeout_seconds) + " s";
}
inline std::string stalled() {
  return "under 1 byte/s for " + std::to_string(stall_seconds) + " s";
}
inline std::string wait_timed_out() {
  return "timed out: nothing arrived for " + std::to_string(stall_seconds) +
         " s, or no connection within " + std::to_string(connect_timeout_seconds) + " s";
}

// The status line of the last hop.
struct Status {
  int code = 0;
  std::string reason;  // as the server sent it; may be empty
  // The address that answered, after any redirects; empty: the one asked for.
  std::string url = {};
  // The hop went to a proxy outside any tunnel, so the answer may be the
  // proxy's own; else only the site can have sent it.
  bool through_proxy = false;
};

// The answer to the request: the last hop's status and its body, content
// coding removed.
struct Response {
  Status status;
  std::string body;
};

}  // namespace tianqi::http
