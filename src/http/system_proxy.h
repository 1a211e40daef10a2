#pragma once

// The proxy the user's system settings choose for a request, read from the
// lists those settings hold.

#include <optional>
#include <string>
#include <string_view>

namespace tianqi::http {

// The proxy server, "host:port" or "host", that the system's proxy settings
// choose for a request of `scheme` ("http" or "https") to `host`; nullopt for
// a direct connection. `proxies` lists entries "[SCHEME=][SCHEME://]SERVER"
// separated by ';' or white space: the first entry for the request's scheme
// wins, else the first entry for every scheme; entries for other schemes
// (socks=, ftp=) are passed over. `bypass` lists host patterns separated the
// same way and compared without case, where '*' stands for any run of
// characters and "<local>" for every host name without a dot.
std::optional<std::string> system_proxy_server(std::string_view proxies, std::string_view bypass,
                                               std::string_view scheme, std::string_view host);

}  // namespace tianqi::http
