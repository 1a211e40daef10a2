#pragma once

// The proxy the environment names for the request, read as curl and most
// other clients read it, and keeping credentials out of messages.

#include <optional>
#include <string>
#include <string_view>

namespace tianqi::http {

// The value of the first of these variables that is set, for requests of
// `scheme` ("http" or "https"); an empty value means no proxy.
//   http:  http_proxy, HTTP_PROXY, all_proxy, ALL_PROXY
//   https: https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY
// HTTP_PROXY is skipped under CGI (REQUEST_METHOD set), where that name holds
// a request's "Proxy:" header. no_proxy is left to the HTTP library.
std::optional<std::string> environment_proxy(std::string_view scheme);

struct ProxyAddress {
  std::string host;  // an IPv6 address without brackets
  std::string port;
  std::string shown() const;  // "host:port", "[v6]:port"
};

// Host and port of a proxy written as "[scheme://][user:password@]host[:port]";
// without a port, 1080, or 443 for an https proxy (as libcurl has it).
ProxyAddress proxy_address(std::string_view proxy);

// `text` without the user names and passwords of the addresses it holds:
// those of addresses written with a scheme, and those written in the proxy
// variables, with or without one.
std::string without_credentials(std::string text);

}  // namespace tianqi::http
