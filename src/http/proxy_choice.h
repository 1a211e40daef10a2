#pragma once

// Which proxy serves a hop: the environment's variables read as curl reads
// them, and no_proxy matched as libcurl matches it.

#include <optional>
#include <string>
#include <string_view>

#include "http/environment.h"
#include "http/proxy_address.h"
#include "http/url.h"

namespace tianqi::http {

struct ProxyVariable {
  const char* name;
  std::string value;
};

// The first of these variables that is set, for requests of `scheme`
// ("http" or "https"); an empty value means no proxy.
//   http:  http_proxy, HTTP_PROXY, all_proxy, ALL_PROXY
//   https: https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY
// HTTP_PROXY is skipped under CGI (REQUEST_METHOD set), where that name holds
// a request's "Proxy:" header; where `names_ignore_case` (Windows), http_proxy
// is that same variable and is skipped too.
std::optional<ProxyVariable> environment_proxy_variable(
    std::string_view scheme, const EnvironmentLookup& lookup = process_environment,
    bool names_ignore_case = false);

// Whether any proxy variable is set, even to nothing: then the environment
// decides, and the system's proxy settings play no part.
bool environment_names_proxy(const EnvironmentLookup& lookup = process_environment);

// Whether `no_proxy` (the value of no_proxy, else NO_PROXY) sends requests
// for `host` past the proxy, matched as libcurl 7.88 matches it: "*" alone
// matches every host; otherwise entries are separated by commas, spaces and
// tabs. The host is first written as normalised_host writes it. An entry
// matches a host name without case, as the name itself and as the names that
// end in "." and the entry (one leading and one trailing dot of the entry,
// and one trailing dot of the host, left out). An IP address matches an
// entry of the same address or, as "address/bits", its IPv4 network; bits
// are read as atoi reads them, and 0 (so "/abc" too) or 32 is the address
// alone. An entry with a port never matches.
bool bypasses_proxy(std::string_view no_proxy, std::string_view host);

// The proxy of one hop, as the program chooses it.
struct ProxyChoice {
  bool from_environment = false;        // else the system's settings apply (Windows)
  std::optional<ProxyAddress> address;  // none: a direct connection
};

// The choice for a hop to `url`: the proxy variable of its scheme, unless
// no_proxy lets the host past. Throws RequestError, naming the variable and
// no credentials, when the proxy it names has an unknown scheme or a port
// that is not a number from 1 to 65535.
ProxyChoice choose_proxy(std::string_view url,
                         const EnvironmentLookup& lookup = process_environment,
                         bool names_ignore_case = false);

}  // namespace tianqi::http
