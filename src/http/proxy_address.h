#pragma once

// A proxy's address as written in a variable, and keeping its credentials
// (and those of any address) out of messages.

#include <optional>
#include <string>
#include <string_view>

#include "http/environment.h"

namespace tianqi::http {

struct ProxyAddress {
  std::string scheme;               // lower case; "http" when the address names none
  std::string host;                 // an IPv6 address without brackets
  std::string port;                 // 1 to 65535
  std::optional<std::string> user;  // percent-decoded
  std::string password;             // percent-decoded
  std::string shown() const;        // "host:port", "[v6]:port"
  std::string url() const;          // "scheme://host:port", no credentials
};

// The parts of a proxy written as "[scheme://][user[:password]@]host[:port]".
// The user information is everything before the last '@' of the address;
// without a port, 1080, or 443 for an https proxy (as libcurl has it).
// Throws RequestError, showing no credentials, for a port that is not a
// number from 1 to 65535 and for a scheme libcurl does not know.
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
