#pragma once

// The proxy the user's system settings choose for a request: which of the
// settings decides, what the lists they hold say for one address, and how
// long the auto-configuration is waited for. The Windows transport reads the
// settings (platform/hop_transport.h); these rules need no system call.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "http/proxy_address.h"
#include "platform/hop_transport.h"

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

// The settings' facts, as the system reads them.
using platform::AutoConfigAnswer;
using platform::ProxyLists;
using platform::SystemProxySettings;
using platform::SystemProxySource;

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

// The system's proxy for each hop of a run, read from `source` once, the
// first time a hop needs it. The auto-configuration is waited for up to
// `wait` per hop; once it came late, it is not asked again.
class SystemProxyRule {
 public:
  explicit SystemProxyRule(SystemProxySource& source) : source_(source) {}
  // The proxy for a hop to `url`, of `scheme` to `host`, asked at `now`.
  std::optional<ProxyAddress> address_for(const std::string& url, std::string_view scheme,
                                          std::string_view host,
                                          SystemProxySource::Clock::time_point now,
                                          std::chrono::milliseconds wait);

 private:
  SystemProxySource& source_;
  std::optional<SystemProxySettings> settings_;
  bool auto_config_late_ = false;
};

}  // namespace tianqi::http
