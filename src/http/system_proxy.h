#pragma once

// The proxy the user's system settings choose for a request: which of the
// settings decides, and what the lists they hold say for one address. The
// Windows transport reads the settings; these rules need no system call.

#include <optional>
#include <string>
#include <string_view>

#include "http/proxy_address.h"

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

// Whether a hop asks the proxy auto-configuration (a script, or auto-detection)
// before the lists: where the user's settings name either.
bool asks_auto_config(const SystemProxySettings& settings);

// The lists that decide a hop: the auto-configuration's answer where one
// came, else the user's lists, else, where the user's settings could not be
// read, WinHTTP's default.
ProxyLists deciding_lists(const SystemProxySettings& settings,
                          const std::optional<ProxyLists>& auto_config_answer);

// The proxy those lists give a request of `scheme` to `host`, as the address
// the hop goes through: an http proxy, on port 80 where the entry names none.
// Throws RequestError for a port that is not a number from 1 to 65535.
std::optional<ProxyAddress> system_proxy_address(const ProxyLists& lists, std::string_view scheme,
                                                 std::string_view host);

}  // namespace tianqi::http
