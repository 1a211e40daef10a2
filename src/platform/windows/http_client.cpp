#include "platform/http_client.h"

#include <windows.h>
// windows.h first: WinHTTP's header needs its types.
#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "http/fetch.h"
#include "http/proxy_login.h"
#include "http/redirect.h"
#include "platform/windows/error_message.h"
#include "platform/windows/wide.h"

namespace tianqi::platform {
// The transport is written in the terms of http/http.h.
using namespace http;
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

[[noreturn]] void fail_with(DWORD error) {
  // A name that does not resolve: the network connection or a proxy setting is to blame.
  throw RequestError(describe(error), error == ERROR_WINHTTP_NAME_NOT_RESOLVED
                                          ? FailureKind::unreachable
                                          : FailureKind::other);
}

// Variable names ignore case here: http_proxy is HTTP_PROXY.
constexpr bool names_ignore_case = true;

// What WinHTTP needs of a hop's address.
struct Target {
  bool https = false;
  std::wstring host;  // an IPv6 address in brackets, as WinHTTP writes it in a request line
  INTERNET_PORT port = 0;
  std::wstring path;  // path and query
};

Target target_of(const Hop& hop) {
  Target target;
  target.https = hop.parts.scheme == "https";
  target.host = windows::to_wide(hop.parts.host);
  const std::optional<std::uint16_t> port =
      hop.parts.port && !hop.parts.port->empty() ? port_number(*hop.parts.port) : std::nullopt;
  target.port = port           ? *port
                : target.https ? INTERNET_DEFAULT_HTTPS_PORT
                               : INTERNET_DEFAULT_HTTP_PORT;
  target.path = windows::to_wide(hop.parts.path);
  return target;
}

// WinHTTP speaks to http proxies only.
void check_proxy_scheme(const ProxyChoice& proxy) {
  if (proxy.address && proxy.address->scheme != "http") {
    throw RequestError("proxy \"" + proxy.address->url() + "\": only http proxies are supported");
  }
}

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
std::optional<std::string> system_proxy(const Hop& hop, const Target& target) {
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
      const std::wstring url = windows::to_wide(hop.url);
      const Handle resolver(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                        WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
      WINHTTP_PROXY_INFO found{};
      if (resolver && WinHttpGetProxyForUrl(resolver.get(), url.c_str(), &options, &found)) {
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
  return system_proxy_server(proxies, bypass, target.https ? "https" : "http", hop.parts.host);
}

// The proxy a hop goes through, named, and how it was found: the shared
// choice when a variable speaks, else the system's settings.
struct HopProxy {
  std::optional<ProxyAddress> address;  // none: a direct connection
  HopRoute route = HopRoute::direct;
};

HopProxy proxy_of(const Hop& hop, const Target& target) {
  HopProxy proxy;
  if (hop.proxy.from_environment) {
    proxy.address = hop.proxy.address;
    if (proxy.address) proxy.route = HopRoute::environment_proxy;
    return proxy;
  }
  if (const std::optional<std::string> server = system_proxy(hop, target)) {
    proxy.address = proxy_address("http://" + *server);
    // A system proxy written without a port listens on 80.
    if (server->rfind(':') == std::string::npos || server->back() == ']') {
      proxy.address->port = "80";
    }
    proxy.route = HopRoute::system_proxy;
  }
  return proxy;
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

std::optional<std::string> text_header(HINTERNET request, DWORD query) {
  const auto value = query_header(request, query);
  if (!value) return std::nullopt;
  return windows::to_utf8(*value);
}

// The flag of Windows 10 2004 and later that asks for a header's bytes as
// they came; older SDK headers lack it.
#ifndef WINHTTP_QUERY_FLAG_WIRE_ENCODING
#define WINHTTP_QUERY_FLAG_WIRE_ENCODING 0x01000000
#endif

// A header's bytes as they came, not a code-page rendering of them. Where
// WinHTTP cannot give the bytes (older Windows refuses the flag; Wine answers
// in UTF-16 whatever it is asked), the value as WinHTTP renders it, in UTF-8.
std::optional<std::string> raw_header(HINTERNET request, DWORD query) {
  const DWORD wire = query | WINHTTP_QUERY_FLAG_WIRE_ENCODING;
  DWORD size = 0;
  WinHttpQueryHeaders(request, wire, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  const DWORD error = GetLastError();
  if (error == ERROR_WINHTTP_HEADER_NOT_FOUND) return std::nullopt;
  if (error == ERROR_INSUFFICIENT_BUFFER && size > 0) {
    std::string value(size, '\0');
    if (WinHttpQueryHeaders(request, wire, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                            WINHTTP_NO_HEADER_INDEX)) {
      value.resize(std::min<size_t>(size, value.size()));
      while (!value.empty() && value.back() == '\0') value.pop_back();
      // No header holds a NUL: one inside means UTF-16 came back.
      if (value.find('\0') == std::string::npos) return value;
    }
  }
  return text_header(request, query);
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

// One hop on WinHTTP: its own redirect following stays off, and the shared
// rules undo the content coding and check the length.
class WinHttpTransport : public Transport {
 public:
  HopAnswer exchange(const Hop& hop, TimeBudget& budget) override {
    budget_ = &budget;
    check_proxy_scheme(hop.proxy);
    const Target target = target_of(hop);
    const HopProxy proxy = proxy_of(hop, target);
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
    HopAnswer answer;
    answer.status = answer_proxy_login(request.get(), proxy, target);
    answer.location = raw_header(request.get(), WINHTTP_QUERY_LOCATION);
    if (follows(answer.status.code, answer.location)) return answer;
    answer.content_encoding = raw_header(request.get(), WINHTTP_QUERY_CONTENT_ENCODING);
    answer.transfer_encoding = raw_header(request.get(), WINHTTP_QUERY_TRANSFER_ENCODING);
    answer.content_length = raw_header(request.get(), WINHTTP_QUERY_CONTENT_LENGTH);
    answer.body = read_body(request.get());
    return answer;
  }

 private:
  // The status after answering a login request as choose_proxy_login decides.
  Status answer_proxy_login(HINTERNET request, const HopProxy& proxy, const Target& target) {
    Status status = status_of(request);
    for (int logins = 0;; ++logins) {
      const ProxyLogin login =
          choose_proxy_login({status.code, offered_schemes(request), proxy.route,
                              proxy.address && proxy.address->user.has_value(), logins});
      if (login.scheme == ProxyAuthScheme::none) break;
      if (login.as_logged_on_user) {
        set_autologon(request, WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW);
      }
      set_proxy_credentials(request, proxy, login);
      send(request, proxy, target);
      status = status_of(request);
    }
    return status;
  }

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
    const int connect_ms = static_cast<int>(budget_->connect_wait(now).count());
    const int transfer_ms = static_cast<int>(budget_->transfer_wait(now).count());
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
    DWORD wait_ms = static_cast<DWORD>(budget_->transfer_wait(Clock::now()).count());
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait_ms, sizeof wait_ms);
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait_ms, sizeof wait_ms);
  }

  [[noreturn]] void fail_waiting(DWORD error) {
    if (error == ERROR_WINHTTP_TIMEOUT) throw RequestError(budget_->timed_out(Clock::now()));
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
        throw RequestError(body_too_large());
      }
      body.append(buffer.data(), got);
      budget_->received(got, Clock::now());
    }
  }

  TimeBudget* budget_ = nullptr;
};

}  // namespace

Response get(const std::string& url) {
  WinHttpTransport transport;
  return fetch(url, transport, process_environment, names_ignore_case);
}

}  // namespace tianqi::platform
