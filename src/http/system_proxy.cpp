#include "http/system_proxy.h"

#include <vector>

#include "text/ascii.h"

namespace tianqi::http {
namespace {

// The entries of a list separated by ';' or white space, empty ones dropped.
std::vector<std::string_view> list_entries(std::string_view list) {
  std::vector<std::string_view> entries;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size() || list[i] == ';' || ascii::is_space(list[i])) {
      if (i > start) entries.push_back(list.substr(start, i - start));
      start = i + 1;
    }
  }
  return entries;
}

// Whether `host` matches `pattern`, '*' standing for any run of characters,
// without regard to case.
bool matches_pattern(std::string_view pattern, std::string_view host) {
  std::size_t p = 0, h = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (h < host.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = h;
    } else if (p < pattern.size() && ascii::to_lower(pattern[p]) == ascii::to_lower(host[h])) {
      ++p;
      ++h;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      h = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool bypassed(std::string_view bypass, std::string_view host) {
  for (const std::string_view entry : list_entries(bypass)) {
    if (ascii::equals_lower(entry, "<local>")) {
      if (host.find('.') == std::string_view::npos) return true;
    } else if (matches_pattern(entry, host)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> system_proxy_server(std::string_view proxies, std::string_view bypass,
                                               std::string_view scheme, std::string_view host) {
  if (bypassed(bypass, host)) return std::nullopt;
  std::optional<std::string_view> for_scheme, for_all;
  for (std::string_view entry : list_entries(proxies)) {
    std::optional<std::string_view> named_scheme;
    if (const std::size_t equals = entry.find('='); equals != std::string_view::npos) {
      named_scheme = entry.substr(0, equals);
      entry.remove_prefix(equals + 1);
    }
    if (const std::size_t slashes = entry.find("://"); slashes != std::string_view::npos) {
      entry.remove_prefix(slashes + 3);
    }
    while (!entry.empty() && entry.back() == '/') entry.remove_suffix(1);
    if (entry.empty()) continue;
    if (!named_scheme) {
      if (!for_all) for_all = entry;
    } else if (ascii::equals_lower(*named_scheme, ascii::to_lower(scheme))) {
      if (!for_scheme) for_scheme = entry;
    }
  }
  if (for_scheme) return std::string(*for_scheme);
  if (for_all) return std::string(*for_all);
  return std::nullopt;
}

bool asks_auto_config(const SystemProxySettings& settings) {
  return settings.user_settings_read && (settings.auto_detect || !settings.auto_config_url.empty());
}

ProxyLists deciding_lists(const SystemProxySettings& settings,
                          const std::optional<ProxyLists>& auto_config_answer) {
  if (!settings.user_settings_read) return settings.winhttp_default;
  if (auto_config_answer && asks_auto_config(settings)) return *auto_config_answer;
  return settings.user;
}

std::optional<ProxyAddress> system_proxy_address(const ProxyLists& lists, std::string_view scheme,
                                                 std::string_view host) {
  const std::optional<std::string> server =
      system_proxy_server(lists.proxies, lists.bypass, scheme, host);
  if (!server) return std::nullopt;
  ProxyAddress address = proxy_address("http://" + *server);
  // A system proxy written without a port listens on 80, not on libcurl's 1080.
  if (server->rfind(':') == std::string::npos || server->back() == ']') address.port = "80";
  return address;
}

std::optional<ProxyAddress> SystemProxyRule::address_for(const std::string& url,
                                                         std::string_view scheme,
                                                         std::string_view host,
                                                         SystemProxySource::Clock::time_point now,
                                                         std::chrono::milliseconds wait) {
  if (!settings_) settings_ = source_.read_settings();
  std::optional<ProxyLists> answer;
  if (asks_auto_config(*settings_) && !auto_config_late_) {
    const AutoConfigAnswer asked = source_.ask_auto_config(*settings_, url, now + wait);
    if (asked.outcome == AutoConfigAnswer::Outcome::lists) answer = asked.lists;
    auto_config_late_ = asked.outcome == AutoConfigAnswer::Outcome::late;
  }
  return system_proxy_address(deciding_lists(*settings_, answer), scheme, host);
}

}  // namespace tianqi::http
