#include "platform/http_client.h"

#include <windows.h>
// windows.h first: WinHTTP's header needs its types.
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "http/fetch.h"
#include "http/proxy_login.h"
#include "http/redirect.h"
#include "http/system_proxy.h"
#include "http/transport_rules.h"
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
std::string winhttp_error_text(DWORD error) {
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
  if (error == ERROR_WINHTTP_NAME_NOT_RESOLVED) throw name_not_resolved(winhttp_error_text(error));
  throw RequestError(winhttp_error_text(error));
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

struct GlobalString {
  void operator()(wchar_t* text) const { GlobalFree(text); }
};
using OwnedString = std::unique_ptr<wchar_t, GlobalString>;

std::string utf8_or_empty(const OwnedString& text) {
  return text ? windows::to_utf8(text.get()) : std::string();
}

// Runs `call` on a thread of its own and waits for it until `deadline`;
// nullopt when it has not returned by then. WinHTTP's waits restart with
// every byte, so only a wait from outside can end a call that trickles; the
// thread is then left to end with the process, and `call` owns all it touches.
template <typename T>
std::optional<T> within(Clock::time_point deadline, std::function<T()> call) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<T> result;
  };
  const auto shared = std::make_shared<Shared>();
  std::thread([shared, call = std::move(call)] {
    T result = call();
    const std::lock_guard lock(shared->mutex);
    shared->result = std::move(result);
    shared->changed.notify_all();
  }).detach();
  std::unique_lock lock(shared->mutex);
  shared->changed.wait_until(lock, deadline, [&] { return shared->result.has_value(); });
  return std::move(shared->result);
}

// The user's proxy settings, read once per run; which of them decides is the
// shared rule's (http/system_proxy). The program then names the proxy
// itself, so that it knows whether a hop goes through one.
class SystemProxy {
 public:
  std::optional<ProxyAddress> address_for(const Hop& hop, const Target& target,
                                          TimeBudget& budget) {
    if (!read_) read();
    std::optional<ProxyLists> answer;
    if (auto_config_) {
      // The script's answer for this address, found within the stall limit;
      // a script that does not come in time is not asked for again.
      const auto found = within<std::optional<ProxyLists>>(
          Clock::now() + budget.transfer_wait(Clock::now()),
          [resolver = resolver_, config = auto_config_, url = windows::to_wide(hop.url)] {
            return script_lists(*resolver, *config, url);
          });
      if (found) {
        answer = *found;
      } else {
        auto_config_.reset();
      }
    }
    return system_proxy_address(deciding_lists(settings_, answer), target.https ? "https" : "http",
                                hop.parts.host);
  }

 private:
  void read() {
    read_ = true;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
    if (WinHttpGetIEProxyConfigForCurrentUser(&user)) {
      const OwnedString auto_config(user.lpszAutoConfigUrl), list(user.lpszProxy),
          passed(user.lpszProxyBypass);
      settings_.user_settings_read = true;
      settings_.auto_detect = user.fAutoDetect != FALSE;
      settings_.auto_config_url = utf8_or_empty(auto_config);
      settings_.user = {utf8_or_empty(list), utf8_or_empty(passed)};
    } else {
      WINHTTP_PROXY_INFO configured{};
      if (WinHttpGetDefaultProxyConfiguration(&configured)) {
        const OwnedString list(configured.lpszProxy), passed(configured.lpszProxyBypass);
        if (configured.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
          settings_.winhttp_default = {utf8_or_empty(list), utf8_or_empty(passed)};
        }
      }
    }
    if (!asks_auto_config(settings_)) return;
    const std::wstring agent = windows::to_wide(user_agent);
    resolver_ =
        std::make_shared<Handle>(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (*resolver_) auto_config_ = std::make_shared<const SystemProxySettings>(settings_);
  }

  // The lists the script or auto-detection gives for `url`; nullopt where
  // neither answers.
  static std::optional<ProxyLists> script_lists(const Handle& resolver,
                                                const SystemProxySettings& settings,
                                                const std::wstring& url) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    const std::wstring script = windows::to_wide(settings.auto_config_url);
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
    if (!WinHttpGetProxyForUrl(resolver.get(), url.c_str(), &options, &found)) return std::nullopt;
    const OwnedString found_list(found.lpszProxy), found_bypass(found.lpszProxyBypass);
    if (found.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return ProxyLists{};
    return ProxyLists{utf8_or_empty(found_list), utf8_or_empty(found_bypass)};
  }

  bool read_ = false;
  SystemProxySettings settings_;
  // What the auto-configuration's thread reads; none: it is not asked.
  std::shared_ptr<const SystemProxySettings> auto_config_;
  std::shared_ptr<Handle> resolver_;  // the session that fetches the script
};

// The proxy a hop goes through, named, and how it was found: the shared
// choice when a variable speaks, else the system's settings.
struct HopProxy {
  std::optional<ProxyAddress> address;  // none: a direct connection
  HopRoute route = HopRoute::direct;
};

HopProxy proxy_of(const Hop& hop, const Target& target, SystemProxy& system, TimeBudget& budget) {
  HopProxy proxy;
  if (hop.proxy.from_environment) {
    proxy.address = hop.proxy.address;
    if (proxy.address) proxy.route = HopRoute::environment_proxy;
    return proxy;
  }
  proxy.address = system.address_for(hop, target, budget);
  if (proxy.address) proxy.route = HopRoute::system_proxy;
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

// Every value of a header sent more than once, joined into one list as HTTP
// reads it (WinHTTP's plain query gives the first alone), as UTF-8.
std::optional<std::string> joined_header(HINTERNET request, DWORD query) {
  std::optional<std::string> joined;
  for (DWORD index = 0;;) {
    const DWORD at = index;
    DWORD size = 0;
    WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, &index);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return joined;
    std::wstring value(size / sizeof(wchar_t), L'\0');
    index = at;
    if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             &index) ||
        index == at) {
      return joined;
    }
    value.resize(size / sizeof(wchar_t));
    append_header_value(joined, windows::to_utf8(value));
  }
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

// Whether the request holds a TLS session with the site: then its answer came
// through the tunnel from the site, not from the proxy answering CONNECT.
bool site_session_open(HINTERNET request) {
  PCCERT_CONTEXT certificate = nullptr;
  DWORD size = sizeof certificate;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size)) {
    return false;
  }
  if (certificate != nullptr) CertFreeCertificateContext(certificate);
  return true;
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
// How long past WinHTTP's own connect time-out the waiting thread lets a
// connecting hop run, so that WinHTTP names a connection that does not come.
constexpr std::chrono::seconds kConnectSlack{1};

// What the thread that makes one hop's WinHTTP calls shares with the thread
// that waits for it. The waiting thread gives up on the hop when the call
// under way passes its deadline: it closes the request handle, which cancels
// the call on Windows, and leaves the hop's thread to end with the process.
struct HopWork {
  explicit HopWork(const TimeBudget& budget) : budget(budget) {}

  std::mutex mutex;
  std::condition_variable changed;
  TimeBudget budget;  // the hop's own copy, handed back when it ends
  Clock::time_point deadline;
  HopStage stage = HopStage::connecting;
  HINTERNET request = nullptr;  // open, and not yet closed by either thread
  bool done = false;
  HopAnswer answer;
  std::exception_ptr failure;
};

// The request handle, closed by whichever thread comes first.
class SharedRequest {
 public:
  SharedRequest(HopWork& work, HINTERNET request) : work_(work) {
    const std::lock_guard lock(work_.mutex);
    work_.request = request;
  }
  ~SharedRequest() {
    const std::lock_guard lock(work_.mutex);
    if (work_.request) WinHttpCloseHandle(work_.request);
    work_.request = nullptr;
  }
  SharedRequest(const SharedRequest&) = delete;
  SharedRequest& operator=(const SharedRequest&) = delete;

 private:
  HopWork& work_;
};

// One hop's WinHTTP calls, on a thread of their own: WinHTTP's own redirect
// following stays off, and the shared rules undo the content coding and
// check the length.
class HopRun {
 public:
  HopRun(std::shared_ptr<HopWork> work, Hop hop, Target target, HopProxy proxy)
      : work_(std::move(work)),
        hop_(std::move(hop)),
        target_(std::move(target)),
        proxy_(std::move(proxy)),
        budget_(&work_->budget) {}

  void operator()() {
    HopAnswer answer;
    std::exception_ptr failure;
    try {
      answer = run(proxy_, target_);
    } catch (...) {
      failure = std::current_exception();
    }
    const std::lock_guard lock(work_->mutex);
    work_->answer = std::move(answer);
    work_->failure = failure;
    work_->done = true;
    work_->changed.notify_all();
  }

 private:
  HopAnswer run(const HopProxy& proxy, const Target& target) {
    // A session per hop: the proxy can differ between http and https.
    const Handle session = open_session(proxy);
    Handle connection(WinHttpConnect(session.get(), target.host.c_str(), target.port, 0));
    if (!connection) fail_with(GetLastError());
    const wchar_t* accept[] = {L"*/*", nullptr};
    HINTERNET opened = WinHttpOpenRequest(
        connection.get(), L"GET", target.path.c_str(), nullptr, WINHTTP_NO_REFERER, accept,
        WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
            (target.https ? WINHTTP_FLAG_SECURE : 0));
    if (!opened) fail_with(GetLastError());
    const SharedRequest shared(*work_, opened);
    // How far the hop has come, for the name of a wait that runs out.
    WinHttpSetStatusCallback(
        opened, on_status,
        WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER | WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0);
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(opened, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
    // No request offers the user's Windows logon unless a login below allows it.
    set_autologon(opened, WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH);
    send(opened);
    HopAnswer answer;
    answer.status = answer_proxy_login(opened, proxy, target);
    answer.status.through_proxy = proxy.address.has_value() && !target.https;
    answer.location = raw_header(opened, WINHTTP_QUERY_LOCATION);
    if (follows(answer.status.code, answer.location)) return answer;
    answer.content_encoding = raw_header(opened, WINHTTP_QUERY_CONTENT_ENCODING);
    answer.transfer_encoding = joined_header(opened, WINHTTP_QUERY_TRANSFER_ENCODING);
    answer.content_length = joined_header(opened, WINHTTP_QUERY_CONTENT_LENGTH);
    answer.body = read_body(opened);
    return answer;
  }

 private:
  // The status after answering a login request as choose_proxy_login decides.
  Status answer_proxy_login(HINTERNET request, const HopProxy& proxy, const Target& target) {
    Status status = status_of(request);
    for (int logins = 0;; ++logins) {
      const bool tunnelled = target.https && proxy.address.has_value();
      const ProxyLogin login =
          choose_proxy_login({status.code, offered_schemes(request), proxy.route,
                              proxy.address && proxy.address->user.has_value(), logins, tunnelled,
                              tunnelled && site_session_open(request)});
      if (login.scheme == ProxyAuthScheme::none) break;
      if (login.as_logged_on_user) {
        set_autologon(request, WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW);
      }
      set_proxy_credentials(request, proxy, login);
      send(request);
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

  // Sends the request and waits for the answer's head: the connection and
  // the TLS handshake within the connect limit, the head within the stall
  // limit, both within what is left of the one budget.
  void send(HINTERNET request) {
    const auto now = Clock::now();
    const int connect_ms = static_cast<int>(budget_->connect_wait(now).count());
    const int transfer_ms = static_cast<int>(budget_->transfer_wait(now).count());
    WinHttpSetTimeouts(request, connect_ms, connect_ms, transfer_ms, transfer_ms);
    limit_wait(request);
    begin_wait(HopStage::connecting, budget_->connect_wait(now) + kConnectSlack);
    static const std::wstring headers =
        L"Accept-Encoding: " + windows::to_wide(accept_encoding) + L"\r\n";
    if (WinHttpSendRequest(request, headers.c_str(), static_cast<DWORD>(-1L),
                           WINHTTP_NO_REQUEST_DATA, 0, 0, reinterpret_cast<DWORD_PTR>(this)) &&
        WinHttpReceiveResponse(request, nullptr)) {
      return;
    }
    const DWORD error = GetLastError();
    // Say which end could not be reached: the proxy or the site itself.
    if (error == ERROR_WINHTTP_CANNOT_CONNECT) throw cannot_connect(hop_);
    fail_waiting(error);
  }

  // What WinHTTP reports of the hop's progress: connected, then the request
  // on its way (after the TLS handshake, for https).
  static void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, void*, DWORD) {
    if (context == 0) return;
    auto& run = *reinterpret_cast<HopRun*>(context);
    if (status == WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER) {
      const std::lock_guard lock(run.work_->mutex);
      if (run.work_->stage == HopStage::connecting && run.target_.https) {
        run.work_->stage = HopStage::tls_handshake;
      }
    } else if (status == WINHTTP_CALLBACK_STATUS_SENDING_REQUEST) {
      run.begin_wait(HopStage::answer, run.budget_->transfer_wait(Clock::now()));
    }
  }

  // The call about to be made may last `limit` at `stage`; past it the
  // waiting thread gives up on the hop.
  void begin_wait(HopStage stage, TimeBudget::Milliseconds limit) {
    const std::lock_guard lock(work_->mutex);
    work_->stage = stage;
    work_->deadline = Clock::now() + limit;
    work_->changed.notify_all();
  }

  // The next wait for bytes lasts at most the stall limit and the time left.
  void limit_wait(HINTERNET request) {
    DWORD wait_ms = static_cast<DWORD>(budget_->transfer_wait(Clock::now()).count());
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait_ms, sizeof wait_ms);
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait_ms, sizeof wait_ms);
  }

  [[noreturn]] void fail_waiting(DWORD error) {
    if (error == ERROR_WINHTTP_TIMEOUT) {
      HopStage stage;
      {
        const std::lock_guard lock(work_->mutex);
        stage = work_->stage;
      }
      throw wait_ran_out(hop_, stage, *budget_, Clock::now());
    }
    fail_with(error);
  }

  std::string read_body(HINTERNET request) {
    std::string body;
    std::vector<char> buffer(65536);
    for (;;) {
      limit_wait(request);
      begin_wait(HopStage::answer, budget_->transfer_wait(Clock::now()));
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(request, &available)) fail_waiting(GetLastError());
      if (available == 0) return body;
      DWORD got = 0;
      const DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(buffer.size()));
      if (!WinHttpReadData(request, buffer.data(), wanted, &got)) fail_waiting(GetLastError());
      if (got == 0) return body;
      check_body_size(body.size() + got);
      body.append(buffer.data(), got);
      budget_->received(got, Clock::now());
    }
  }

  std::shared_ptr<HopWork> work_;
  const Hop hop_;
  const Target target_;
  const HopProxy proxy_;
  TimeBudget* budget_;
};

// Each hop on a thread of its own, waited for here until its deadline.
class WinHttpTransport : public Transport {
 public:
  HopAnswer exchange(const Hop& hop, TimeBudget& budget) override {
    // WinHTTP speaks to http proxies only.
    check_proxy_scheme(hop.proxy, {"http"});
    const Target target = target_of(hop);
    HopProxy proxy = proxy_of(hop, target, system_proxy_, budget);
    const auto work = std::make_shared<HopWork>(budget);
    work->deadline = Clock::now() + budget.connect_wait(Clock::now()) + kConnectSlack;
    // The hop's thread owns what it touches: it may outlive this call.
    std::thread([work, hop, target, proxy = std::move(proxy)] {
      HopRun(work, hop, target, proxy)();
    }).detach();
    std::unique_lock lock(work->mutex);
    while (!work->done) {
      const Clock::time_point deadline = work->deadline;
      if (work->changed.wait_until(lock, deadline) == std::cv_status::timeout && !work->done &&
          Clock::now() >= work->deadline) {
        if (work->request) WinHttpCloseHandle(work->request);
        work->request = nullptr;
        // WinHTTP's own connect time-out, shorter than this deadline, ends a
        // connection that does not come; an https hop cut here while
        // connecting has its connection and waits in the TLS handshake (Wine
        // reports the connection only once the handshake is done).
        const HopStage stage = work->stage == HopStage::connecting && target.https
                                   ? HopStage::tls_handshake
                                   : work->stage;
        throw wait_ran_out(hop, stage, budget, Clock::now());
      }
    }
    if (work->failure) std::rethrow_exception(work->failure);
    budget = work->budget;
    return std::move(work->answer);
  }

 private:
  SystemProxy system_proxy_;
};

}  // namespace

Response get(const std::string& url) {
  WinHttpTransport transport;
  return fetch(url, transport, process_environment, names_ignore_case);
}

}  // namespace tianqi::platform
