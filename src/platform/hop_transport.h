#pragma once

// The system's HTTP library, as the transport that moves one hop's bytes
// (libcurl, WinHTTP), and the system's own proxy settings (Windows). The
// transport reports what its system saw and decides nothing: http/ hands it
// each hop as data and answers its few questions through HopRules.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tianqi::platform {

using Clock = std::chrono::steady_clock;

// The proxy a hop goes through, exactly as chosen: the transport adds no
// proxy of the system's own and no bypass of its own.
struct HopProxy {
  std::string url;                  // "scheme://host:port", no credentials
  std::string shown;                // "host:port", "[v6]:port"
  std::optional<std::string> user;  // where the address holds credentials
  std::string password;
};

// One hop, as the transport sends it: a GET.
struct HopRequest {
  std::string url;                 // as it goes out: escaped, fragment dropped
  bool https = false;              // else http
  std::string host;                // as in `url`: an IPv6 address in brackets
  std::uint16_t port = 0;          // the scheme's own where `url` names none
  std::string path;                // from '/', the query included
  std::optional<HopProxy> proxy;   // none: a direct connection
  std::string accept_encoding;     // the Accept-Encoding header's value
  std::size_t max_body_bytes = 0;  // a body past this ends the hop, over_cap
};

// How the body ended.
enum class BodyEnd {
  complete,            // as the answer framed it, or a redirect's head ended the hop
  cut_short,           // the connection ended before the body did
  over_cap,            // the body grew past max_body_bytes
  announced_over_cap,  // the system refused a body announced longer than the cap, unread
};

// What one hop brought back: the last answer's status line and the values
// of its few headers (every value of one sent twice, in order; none: absent),
// neither a proxy's answer to CONNECT, nor a 1xx answer, nor trailers; the
// raw body, content coding and all.
struct HopReply {
  int status = 0;
  std::string reason;  // as sent; may be empty
  std::vector<std::string> location;
  std::vector<std::string> content_encoding;
  std::vector<std::string> transfer_encoding;
  std::vector<std::string> content_length;
  std::string body;
  BodyEnd body_end = BodyEnd::complete;
};

// What stopped a hop, as the transport's system reported it.
enum class HopFault {
  none,                // no fault of the connection: a limit or a rule of the program's
  name_not_resolved,   // the site's or the proxy's host name
  no_route,            // the network or the host is unreachable
  connection_refused,  // the address refused the connection
  no_connection,       // no connection, for a reason the system does not tell
  timed_out,           // a wait ran out
  tls_failed,          // the TLS handshake or session failed
  other,               // the system's words say what
};

// What the transport saw of a hop that brought no answer; thrown by
// HopTransport::exchange.
struct HopFailure {
  HopFault fault = HopFault::other;
  std::string detail;  // the system's words for it; may be empty
  // For a wait that ran out: a connection was made and, for an https hop,
  // the site's TLS handshake finished.
  bool connected = false;
  bool handshake_done = false;
};

enum class ProxyAuthScheme { none, basic, ntlm, negotiate };

// The schemes a 407 answer offers (its Proxy-Authenticate headers).
struct OfferedSchemes {
  bool basic = false;
  bool ntlm = false;
  bool negotiate = false;
};

struct ProxyLogin {
  ProxyAuthScheme scheme = ProxyAuthScheme::none;  // none: the answer stands
  // The user's own Windows logon, not a name and password. Only the one
  // retry that carries it may use the logged-on user's credentials; every
  // other request refuses to.
  bool as_logged_on_user = false;
};

// What http/ decides while a hop runs, asked by the transport at `now`.
// Each may throw, ending the hop with http/'s failure; the transport passes
// it on unchanged.
class HopRules {
 public:
  virtual ~HopRules() = default;
  // How long a connection may take to open (resolving its name included).
  virtual std::chrono::milliseconds connect_wait(Clock::time_point now) const = 0;
  // How long any other wait may take (sending, the answer, the next bytes).
  virtual std::chrono::milliseconds transfer_wait(Clock::time_point now) const = 0;
  // How long the rest of the request may take.
  virtual std::chrono::milliseconds time_left(Clock::time_point now) const = 0;
  // The moment a watcher gives up on a hop that starts connecting at `now`.
  virtual Clock::time_point connect_deadline(Clock::time_point now) const = 0;
  // Counts `bytes` of the body received (none: a look at a quiet transfer).
  virtual void received(std::size_t bytes, Clock::time_point now) = 0;
  // Whether the hop ends after a head of `status` with these Location
  // values: a redirect that will be followed, whose body is not needed.
  virtual bool ends_after_head(int status, const std::vector<std::string>& location) const = 0;
  // The login that answers an answer of `status` offering `offered`, after
  // `logins_so_far` on this hop; `from_inside_tunnel`: it came from the site
  // through an open tunnel, not from the proxy.
  virtual ProxyLogin proxy_login(int status, const OfferedSchemes& offered, int logins_so_far,
                                 bool from_inside_tunnel) const = 0;
};

// A proxy list and a bypass list, as the system's settings write them.
struct ProxyLists {
  std::string proxies;
  std::string bypass;
  bool operator==(const ProxyLists&) const = default;
};

// The user's proxy settings, as read from the system.
struct SystemProxySettings {
  bool user_settings_read = false;  // the user's Internet settings could be read
  bool auto_detect = false;         // of the user's settings
  std::string auto_config_url;      // of the user's settings; empty: none
  ProxyLists user;                  // the user's own lists
  ProxyLists winhttp_default;  // WinHTTP's own (a named proxy only), for a user without settings
};

// What the auto-configuration answered for one address.
struct AutoConfigAnswer {
  enum class Outcome {
    none,   // no answer: the user's lists decide
    lists,  // `lists` decide
    late,   // no answer by the deadline
  };
  Outcome outcome = Outcome::none;
  ProxyLists lists;
};

// Where the system's proxy settings come from: the Windows transport reads
// them; a system without such settings has none.
class SystemProxySource {
 public:
  using Clock = platform::Clock;
  virtual ~SystemProxySource() = default;
  // The user's settings, as read from the system.
  virtual SystemProxySettings read_settings() { return {}; }
  // What the auto-configuration of `settings` answers for `url`, waited for
  // until `deadline` at most.
  virtual AutoConfigAnswer ask_auto_config(const SystemProxySettings&, const std::string& /*url*/,
                                           Clock::time_point /*deadline*/) {
    return {};
  }
};

// A transport for one request's hops, and the system's proxy settings.
class HopTransport : public SystemProxySource {
 public:
  // The proxy schemes it speaks ("http", ...).
  virtual std::vector<std::string> proxy_schemes() const = 0;
  // One hop: connect (TLS and proxy tunnel included), send the GET with the
  // request's Accept-Encoding, and bring back the answer, every wait as
  // `rules` gives it. The hop's work may outlive the call: it keeps `rules`.
  // Throws HopFailure for a hop that brought no answer.
  virtual HopReply exchange(const HopRequest& request, std::shared_ptr<HopRules> rules) = 0;
};

// This system's transport, which names itself by `user_agent`.
std::unique_ptr<HopTransport> make_transport(const std::string& user_agent);

// Whether environment variable names ignore case on this system (Windows:
// http_proxy is HTTP_PROXY).
bool environment_names_ignore_case();

}  // namespace tianqi::platform
