#pragma once

// The proxy the environment names for a request, read as curl reads it, and
// keeping credentials out of messages.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tianqi::http {

// The value of an environment variable, or nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The process's environment, through the C library (names are
// case-insensitive on Windows).
std::optional<std::string> process_environment(const char* name);

// The value of the first of these variables that is set, for requests of
// `scheme` ("http" or "https"); an empty value means no proxy.
//   http:  http_proxy, HTTP_PROXY, all_proxy, ALL_PROXY
//   https: https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY
// HTTP_PROXY is skipped under CGI (REQUEST_METHOD set), where that name holds
// a request's "Proxy:" header; where `names_ignore_case` (Windows), http_proxy
// is that same variable and is skipped too.
std::optional<std::string> environment_proxy(std::string_view scheme,
                                             const EnvironmentLookup& lookup = process_environment,
                                             bool names_ignore_case = false);

// Whether any proxy variable is set, even to nothing: then the environment
// decides, and the system's proxy settings play no part.
bool environment_names_proxy(const EnvironmentLookup& lookup = process_environment);

// Whether `no_proxy` (the value of no_proxy, else NO_PROXY) sends requests
// for `host` past the proxy, matched as libcurl 7.88 matches it: "*" alone
// matches every host; otherwise entries are separated by commas and blanks,
// compared without case to the host name without its port; an entry matches
// the host itself and, without or with a leading dot, the host names that end
// in "." and the entry; an IP address matches itself or, as "address/bits",
// its IPv4 network ("/0" read as "/32"); an entry with a port never matches.
bool bypasses_proxy(std::string_view no_proxy, std::string_view host);

// The proxy, if any, the environment names for a request to `url`: the
// proxy variable of its scheme unless no_proxy lets the host past.
std::optional<std::string> proxy_for_url(std::string_view url,
                                         const EnvironmentLookup& lookup = process_environment,
                                         bool names_ignore_case = false);

struct ProxyAddress {
  std::string scheme;  // lower case; "http" when the address names none
  std::string host;    // an IPv6 address without brackets
  std::string port;
  std::optional<std::string> user;  // percent-decoded
  std::string password;             // percent-decoded
  std::string shown() const;        // "host:port", "[v6]:port"
};

// The parts of a proxy written as "[scheme://][user[:password]@]host[:port]".
// The user information is everything before the last '@' of the address;
// without a port, 1080, or 443 for an https proxy (as libcurl has it).
ProxyAddress proxy_address(std::string_view proxy);

// `text` without the user names and passwords of the addresses it holds:
// those of addresses written with a scheme, and those written in the proxy
// variables, with or without one, whatever they hold.
std::string without_credentials(std::string text,
                                const EnvironmentLookup& lookup = process_environment);

// The message of a failed request: "request for URL failed: CAUSE", without
// credentials.
std::string request_failure(std::string_view url, std::string_view cause,
                            const EnvironmentLookup& lookup = process_environment);

}  // namespace tianqi::http
