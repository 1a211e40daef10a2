/*
 * Reads the proxy settings Windows holds and asks WinHTTP which proxies auto-configuration gives
 * for a URL. The settings read here are what a later question takes its script address and
 * auto-detect flag from. Each question runs on a detached thread, and the caller waits for it only
 * until the deadline.
 */
#include "platform/windows/system_proxy_settings.h"

#include <windows.h>
// windows.h first: WinHTTP's header needs its types.
#include <winhttp.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/windows/wide.h"

namespace tianqi::platform::windows {
namespace {

// WinHTTP leaves these strings to the caller, to be freed with GlobalFree; unique_ptr skips the
// call for null.
struct GlobalString {
  void operator()(wchar_t* text) const { GlobalFree(text); }
};
using OwnedString = std::unique_ptr<wchar_t, GlobalString>;

std::string utf8_or_empty(const OwnedString& text) {
  return text ? to_utf8(text.get()) : std::string();
}

// The lists the script or auto-detection gives for `url`; nullopt where
// neither answers.
std::optional<ProxyLists> script_lists(HINTERNET resolver, const SystemProxySettings& settings,
                                       const std::wstring& url) {
  WINHTTP_AUTOPROXY_OPTIONS options{};
  const std::wstring script = to_wide(settings.auto_config_url);
  if (!script.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script.c_str();
  }
  if (settings.auto_detect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  // Not even the script's server gets the user's logon.
  options.fAutoLogonIfChallenged = FALSE;
  WINHTTP_PROXY_INFO found{};
  if (!WinHttpGetProxyForUrl(resolver, url.c_str(), &options, &found)) return std::nullopt;
  // Owned before the access type is checked, so both strings are freed on either return.
  const OwnedString found_list(found.lpszProxy), found_bypass(found.lpszProxyBypass);
  // Empty lists are an answer, no named proxy for this URL, while nullopt above means the question
  // failed.
  if (found.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return ProxyLists{};
  return ProxyLists{utf8_or_empty(found_list), utf8_or_empty(found_bypass)};
}

}  // namespace

SystemProxySettings read_system_proxy_settings() {
  SystemProxySettings settings;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
  if (WinHttpGetIEProxyConfigForCurrentUser(&user)) {
    const OwnedString auto_config(user.lpszAutoConfigUrl), list(user.lpszProxy),
        passed(user.lpszProxyBypass);
    settings.user_settings_read = true;
    settings.auto_detect = user.fAutoDetect != FALSE;
    settings.auto_config_url = utf8_or_empty(auto_config);
    settings.user = {utf8_or_empty(list), utf8_or_empty(passed)};
    return settings;
  }
  // Reached only when the user's settings cannot be read, so user_settings_read is not set on this
  // path.
  WINHTTP_PROXY_INFO configured{};
  if (WinHttpGetDefaultProxyConfiguration(&configured)) {
    const OwnedString list(configured.lpszProxy), passed(configured.lpszProxyBypass);
    if (configured.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
      settings.winhttp_default = {utf8_or_empty(list), utf8_or_empty(passed)};
    }
  }
  return settings;
}

AutoConfigAnswer AutoConfig::ask(const SystemProxySettings& settings, const std::string& url,
                                 Clock::time_point deadline) {
  if (!resolver_) {
    HINTERNET opened = WinHttpOpen(agent_.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                   WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    // resolver_ stays empty here, so the next call tries to open the session again.
    if (opened == nullptr) return {};
    resolver_ = std::shared_ptr<void>(opened, WinHttpCloseHandle);
  }
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    // The outer optional is empty until the thread finishes; the inner one is empty when it
    // finished without an answer.
    std::optional<std::optional<ProxyLists>> result;
  };
  const auto shared = std::make_shared<Shared>();
  // The thread holds copies and its own share of the session, so a late question outlives this
  // call and even the AutoConfig.
  std::thread([shared, resolver = resolver_, settings, url = to_wide(url)] {
    std::optional<ProxyLists> lists = script_lists(resolver.get(), settings, url);
    const std::lock_guard lock(shared->mutex);
    shared->result = std::move(lists);
    shared->changed.notify_all();
  }).detach();
  std::unique_lock lock(shared->mutex);
  // The predicate also covers a result stored before the wait began, and wakeups without one.
  shared->changed.wait_until(lock, deadline, [&] { return shared->result.has_value(); });
  if (!shared->result) return {AutoConfigAnswer::Outcome::late, {}};
  if (!*shared->result) return {};
  return {AutoConfigAnswer::Outcome::lists, **shared->result};
}

}  // namespace tianqi::platform::windows
