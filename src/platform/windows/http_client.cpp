#include "platform/http_client.h"

#include <windows.h>
// windows.h first: WinHTTP's header needs its types.
#include <winhttp.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "http/content_coding.h"
#include "http/proxy_login.h"
#include "http/proxy_settings.h"
#include "http/redirect.h"
#include "http/time_budget.h"
#include "platform/windows/error_message.h"
#include "platform/windows/wide.h"

namespace tianqi::http {
namespace {

using Clock = TimeBudget::Clock;

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// WinHTTP's message table is not everywhere (Wine has none): the common causes in words.
std::string describe(DWORD error) {
  const char* text = nullptr;
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
      text = "timed out";
      break;
    case ERROR_WINHTTP_INVALID_URL:
      text = "the address is not valid";
      break;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      text = "only http and https are supported";
      break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      text = "could not resolve the host name";
      break;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      text = "could not connect to the server";
      break;
    case ERROR_WINHTTP_CONNECTION_ERROR:
      text = "the connection was closed or reset";
      break;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      text = "the server's answer is not valid HTTP";
      break;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      text = "the TLS connection failed";
      break;
    default:
      return windows::error_message(error, L"winhttp.dll");
  }
  return std::string(text) + " (WinHTTP error " + std::to_string(error) + ")";
}

[[noreturn]] void fail_with(DWORD error) { throw RequestError(describe(error)); }

// Variable names ignore case here: http_proxy is HTTP_PROXY.
constexpr bool names_ignore_case = true;

struct Target {
  std::wstring url;
  bool https = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // path and query
};

Target crack(const std::string& url) {
  Target target;
  target.url = windows::to_wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  if (!WinHttpCrackUrl(target.url.c_str(), 0, 0, &parts)) fail_with(GetLastError());
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    throw RequestError("only http and https are supported");
  }
  if (parts.dwHostNameLength == 0) throw RequestError("the address names no host");
  target.https = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.path.empty()) target.path = L"/";
  return target;
}

// The proxy of one hop, as the shared rules choose it.
struct HopProxy {
  std::optional<ProxyAddress> address;  // none: a direct connection
  HopRoute route = HopRoute::direct;
};

struct GlobalString {
  void operator()(wchar_t* text) const { GlobalFree(text); }
};
using OwnedString = std::unique_ptr<wchar_t, GlobalString>;

std::string utf8_or_empty(const OwnedString& text) {
  return text ? windows::to_utf8(text.get()) : std::string();
}

// The proxy server the user's system settings choose for `target`: the proxy
// auto-configuration where one is set up, else the proxy and bypass lists of
// the user's Internet settings (or, for a user without them, WinHTTP's own).
// The program then names that proxy itself, so that it knows whether a hop
// goes through a proxy at all.
std::optional<std::string> system_proxy(const Target& target) {
  std::string proxies, bypass;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
  if (WinHttpGetIEProxyConfigForCurrentUser(&user)) {
    const OwnedString auto_config(user.lpszAutoConfigUrl), list(user.lpszProxy),
        passed(user.lpszProxyBypass);
    proxies = utf8_or_empty(list);
    bypass = utf8_or_empty(passed);
    if (user.fAutoDetect || auto_config) {
      WINHTTP_AUTOPROXY_OPTIONS options{};
      if (auto_config) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = auto_config.get();
      }
      if (user.fAutoDetect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
      }
      // Not even the script's server gets the user's logon.
      options.fAutoLogonIfChallenged = FALSE;
      const std::wstring agent = windows::to_wide(user_agent);
      const Handle resolver(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                        WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
      WINHTTP_PROXY_INFO found{};
      if (resolver && WinHttpGetProxyForUrl(resolver.get(), target.url.c_str(), &options, &found)) {
        const OwnedString found_list(found.lpszProxy), found_bypass(found.lpszProxyBypass);
        const bool named = found.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY;
        proxies = named ? utf8_or_empty(found_list) : std::string();
        bypass = named ? utf8_or_empty(found_bypass) : std::string();
      }
    }
  } else {
    WINHTTP_PROXY_INFO configured{};
    if (WinHttpGetDefaultProxyConfiguration(&configured)) {
      const OwnedString list(configured.lpszProxy), passed(configured.lpszProxyBypass);
      if (configured.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
        proxies = utf8_or_empty(list);
        bypass = utf8_or_empty(passed);
      }
    }
  }
  return system_proxy_server(proxies, bypass, target.https ? "https" : "http",
                             windows::to_utf8(target.host));
}

HopProxy proxy_for(const std::string& url, const Target& target) {
  HopProxy hop;
  // A proxy variable, even an empty one, leaves the system's settings aside.
  if (!environment_names_proxy()) {
    if (const std::optional<std::string> server = system_proxy(target)) {
      hop.address = proxy_address("http://" + *server);
      // A system proxy written without a port listens on 80.
      if (server->rfind(':') == std::string::npos || server->back() == ']') {
        hop.address->port = "80";
      }
      hop.route = HopRoute::system_proxy;
    }
    return hop;
  }
  const std::optional<std::string> proxy =
      proxy_for_url(url, process_environment, names_ignore_case);
  if (!proxy) return hop;
  hop.address = proxy_address(*proxy);
  // WinHTTP speaks to http proxies only.
  if (hop.address->scheme != "http") {
    throw RequestError("proxy \"" + *proxy + "\": only http proxies are supported");
  }
  hop.route = HopRoute::environment_proxy;
  return hop;
}

std::optional<std::wstring> query_header(HINTERNET request, DWORD query) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

Status status_of(HINTERNET request) {
  DWORD code = 0;
  DWORD size = sizeof code;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX);
  const auto reason = query_header(request, WINHTTP_QUERY_STATUS_TEXT);
  return {static_cast<int>(code), reason ? windows::to_utf8(*reason) : std::string()};
}

OfferedSchemes offered_schemes(HINTERNET request) {
  DWORD supported = 0, first = 0, target = 0;
  if (!WinHttpQueryAuthSchemes(request, &supported, &first, &target)) return {};
  return {(supported & WINHTTP_AUTH_SCHEME_BASIC) != 0, (supported & WINHTTP_AUTH_SCHEME_NTLM) != 0,
          (supported & WINHTTP_AUTH_SCHEME_NEGOTIATE) != 0};
}

DWORD winhttp_scheme(ProxyAuthScheme scheme) {
  switch (scheme) {
    case ProxyAuthScheme::basic:
      return WINHTTP_AUTH_SCHEME_BASIC;
    case ProxyAuthScheme::ntlm:
      return WINHTTP_AUTH_SCHEME_NTLM;
    case ProxyAuthScheme::negotiate:
      return WINHTTP_AUTH_SCHEME_NEGOTIATE;
    case ProxyAuthScheme::none:
      break;
  }
  return 0;
}

class Transfer {
 public:
  Transfer() : budget_(Clock::now()) {}

  Response run(const std::string& url) {
    std::string current = url;
    for (long redirects = 0;; ++redirects) {
      const Target target = crack(current);
      const HopProxy proxy = proxy_for(current, target);
      // A session per hop: the proxy can differ between http and https.
      const Handle session = open_session(proxy);
      Handle connection(WinHttpConnect(session.get(), target.host.c_str(), target.port, 0));
      if (!connection) fail_with(GetLastError());
      const wchar_t* accept[] = {L"*/*", nullptr};
      Handle request(WinHttpOpenRequest(
          connection.get(), L"GET", target.path.c_str(), nullptr, WINHTTP_NO_REFERER, accept,
          WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
              (target.https ? WINHTTP_FLAG_SECURE : 0)));
      if (!request) fail_with(GetLastError());
      DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
      WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects,
                       sizeof no_redirects);
      // No request offers the user's Windows logon unless a login below allows it.
      set_autologon(request.get(), WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH);
      send(request.get(), proxy, target);
      Status status = status_of(request.get());
      for (int logins = 0;; ++logins) {
        const ProxyLogin login =
            choose_proxy_login({status.code, offered_schemes(request.get()), proxy.route,
                                proxy.address && proxy.address->user.has_value(), logins});
        if (login.scheme == ProxyAuthScheme::none) break;
        if (login.as_logged_on_user) {
          set_autologon(request.get(), WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW);
        }
        set_proxy_credentials(request.get(), proxy, login);
        send(request.get(), proxy, target);
        status = status_of(request.get());
      }
      const auto location = query_header(request.get(), WINHTTP_QUERY_LOCATION);
      if (location && is_redirect(status.code)) {
        current = next_hop(current, windows::to_utf8(*location), redirects);
        continue;
      }
      std::string body = read_body(request.get());
      // WinHTTP may end a body that the server cut short as if it were whole.
      if (const auto length = query_header(request.get(), WINHTTP_QUERY_CONTENT_LENGTH)) {
        const std::string announced = windows::to_utf8(*length);
        if (announced != std::to_string(body.size())) {
          throw RequestError("the body ended after " + std::to_string(body.size()) + " of " +
                             announced + " bytes");
        }
      }
      const auto coding = query_header(request.get(), WINHTTP_QUERY_CONTENT_ENCODING);
      return {std::move(status),
              decode_content(std::move(body), coding ? windows::to_utf8(*coding) : "")};
    }
  }

 private:
  // The hop's proxy, named, or a direct connection: never one WinHTTP picks
  // by itself, so that the program knows who may ask for a login.
  static Handle open_session(const HopProxy& proxy) {
    const std::wstring agent = windows::to_wide(user_agent);
    const std::wstring named = proxy.address ? windows::to_wide(proxy.address->shown()) : L"";
    Handle session(WinHttpOpen(
        agent.c_str(),
        proxy.address ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
        proxy.address ? named.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) fail_with(GetLastError());
    return session;
  }

  // Whether WinHTTP may log on with the user's Windows credentials by itself,
  // to whoever asks by NTLM or Negotiate. The policy belongs to the request handle.
  static void set_autologon(HINTERNET request, DWORD level) {
    if (!WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &level, sizeof level)) {
      fail_with(GetLastError());
    }
  }

  static void set_proxy_credentials(HINTERNET request, const HopProxy& proxy,
                                    const ProxyLogin& login) {
    std::wstring user, password;
    if (!login.as_logged_on_user) {
      user = windows::to_wide(*proxy.address->user);
      password = windows::to_wide(proxy.address->password);
    }
    if (!WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, winhttp_scheme(login.scheme),
                               login.as_logged_on_user ? nullptr : user.c_str(),
                               login.as_logged_on_user ? nullptr : password.c_str(), nullptr)) {
      fail_with(GetLastError());
    }
  }

  // Sends the request and waits for the answer's head, each stage within
  // what is left of the one budget.
  void send(HINTERNET request, const HopProxy& proxy, const Target& target) {
    const auto now = Clock::now();
    const int connect_ms = static_cast<int>(budget_.connect_wait(now).count());
    const int transfer_ms = static_cast<int>(budget_.transfer_wait(now).count());
    WinHttpSetTimeouts(request, connect_ms, connect_ms, transfer_ms, transfer_ms);
    limit_wait(request);
    static constexpr wchar_t headers[] = L"Accept-Encoding: gzip, deflate\r\n";
    if (WinHttpSendRequest(request, headers, static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0,
                           0) &&
        WinHttpReceiveResponse(request, nullptr)) {
      return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_WINHTTP_CANNOT_CONNECT) {
      // Say which end could not be reached: the proxy or the site itself.
      throw RequestError(proxy.address ? "cannot connect to proxy " + proxy.address->shown()
                                       : "cannot connect to " + windows::to_utf8(target.host) +
                                             ":" + std::to_string(target.port));
    }
    fail_waiting(error);
  }

  // The next wait for bytes lasts at most the stall limit and the time left.
  void limit_wait(HINTERNET request) {
    DWORD wait_ms = static_cast<DWORD>(budget_.transfer_wait(Clock::now()).count());
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait_ms, sizeof wait_ms);
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait_ms, sizeof wait_ms);
  }

  [[noreturn]] void fail_waiting(DWORD error) {
    if (error == ERROR_WINHTTP_TIMEOUT) throw RequestError(budget_.timed_out(Clock::now()));
    fail_with(error);
  }

  std::string read_body(HINTERNET request) {
    std::string body;
    std::vector<char> buffer(65536);
    for (;;) {
      limit_wait(request);
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(request, &available)) fail_waiting(GetLastError());
      if (available == 0) return body;
      DWORD got = 0;
      const DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(buffer.size()));
      if (!WinHttpReadData(request, buffer.data(), wanted, &got)) fail_waiting(GetLastError());
      if (got == 0) return body;
      if (body.size() + got > max_body_bytes) {
        throw RequestError("the response is larger than " + std::to_string(max_body_bytes >> 20) +
                           " MiB");
      }
      body.append(buffer.data(), got);
      budget_.received(got, Clock::now());
    }
  }

  TimeBudget budget_;
};

}  // namespace

Response get(const std::string& url) {
  const std::string request_url = encode_request_url(url);
  try {
    return Transfer().run(request_url);
  } catch (const RequestError& failure) {
    throw RequestError(request_failure(request_url, failure.what()));
  }
}

}  // namespace tianqi::http
