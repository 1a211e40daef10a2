#pragma once

// The proxy the user's system settings choose for a request: which of the
// settings decides, what the lists they hold say for one address, and how
// long the auto-configuration is waited for. The Windows transport reads the
// settings; these rules need no system call.

#include <chrono>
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
  using Clock = std::chrono::steady_clock;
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
