#include "platform/hop_transport.h"

#include <windows.h>
// windows.h first: WinHTTP's header needs its types.
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/windows/system_proxy_settings.h"
#include "platform/windows/wide.h"
#include "platform/windows/winhttp_answer.h"

namespace tianqi::platform {
using windows::Handle;
namespace {

// What the thread that makes one hop's WinHTTP calls shares with the thread
// that waits for it. The waiting thread gives up on the hop when the call
// under way passes its deadline: it closes the request handle, which cancels
// the call on Windows, and leaves the hop's thread to end with the process.
struct HopWork {
  explicit HopWork(std::shared_ptr<HopRules> rules) : rules(std::move(rules)) {}

  std::mutex mutex;
  std::condition_variable changed;
  const std::shared_ptr<HopRules> rules;
  Clock::time_point deadline;
  bool connected = false;       // WinHTTP reported the connection
  bool handshake_done = false;  // and the request on its way, after any TLS handshake
  HINTERNET request = nullptr;  // open, and not yet closed by either thread
  bool done = false;
  HopReply reply;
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
// following stays off, and http/ undoes the content coding and checks the
// length.
class HopRun {
 public:
  HopRun(std::shared_ptr<HopWork> work, HopRequest request, std::wstring agent)
      : work_(std::move(work)),
        request_(std::move(request)),
        agent_(std::move(agent)),
        rules_(*work_->rules) {}

  void operator()() {
    HopReply reply;
    std::exception_ptr failure;
    try {
      reply = run();
    } catch (...) {
      failure = std::current_exception();
    }
    const std::lock_guard lock(work_->mutex);
    work_->reply = std::move(reply);
    work_->failure = failure;
    work_->done = true;
    work_->changed.notify_all();
  }

 private:
  HopReply run() {
    // A session per hop: the proxy can differ between http and https.
    const Handle session = open_session();
    // An IPv6 host keeps its brackets, as WinHTTP writes it in a request line.
    const std::wstring host = windows::to_wide(request_.host);
    const std::wstring path = windows::to_wide(request_.path);
    Handle connection(WinHttpConnect(session.get(), host.c_str(), request_.port, 0));
    if (!connection) fail(GetLastError());
    const wchar_t* accept[] = {L"*/*", nullptr};
    HINTERNET opened = WinHttpOpenRequest(
        connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER, accept,
        WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
            (request_.https ? WINHTTP_FLAG_SECURE : 0));
    if (!opened) fail(GetLastError());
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
    HopReply reply;
    answer_proxy_login(opened, reply);
    reply.location = windows::header_values(opened, WINHTTP_QUERY_LOCATION);
    if (rules_.ends_after_head(reply.status, reply.location)) return reply;
    reply.content_encoding = windows::header_values(opened, WINHTTP_QUERY_CONTENT_ENCODING);
    reply.transfer_encoding = windows::header_values(opened, WINHTTP_QUERY_TRANSFER_ENCODING);
    reply.content_length = windows::header_values(opened, WINHTTP_QUERY_CONTENT_LENGTH);
    read_body(opened, reply);
    return reply;
  }

  // The status after answering a login request as the rules decide.
  void answer_proxy_login(HINTERNET request, HopReply& reply) {
    windows::read_status(request, reply);
    for (int logins = 0;; ++logins) {
      const ProxyLogin login = rules_.proxy_login(reply.status, windows::offered_schemes(request),
                                                  logins, windows::site_session_open(request));
      if (login.scheme == ProxyAuthScheme::none) break;
      if (login.as_logged_on_user) set_autologon(request, WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW);
      set_proxy_credentials(request, login);
      send(request);
      windows::read_status(request, reply);
    }
  }

  // The hop's proxy as chosen, or a direct connection, and nothing WinHTTP
  // would add: "<-loopback>" alone takes away Windows' own bypass of
  // loopback addresses and names no host to bypass.
  Handle open_session() {
    const bool named = request_.proxy.has_value();
    const std::wstring proxy = named ? windows::to_wide(request_.proxy->shown) : L"";
    Handle session(WinHttpOpen(
        agent_.c_str(), named ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
        named ? proxy.c_str() : WINHTTP_NO_PROXY_NAME,
        named ? L"<-loopback>" : WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) fail(GetLastError());
    return session;
  }

  // Whether WinHTTP may log on with the user's Windows credentials by itself,
  // to whoever asks by NTLM or Negotiate. The policy belongs to the request handle.
  void set_autologon(HINTERNET request, DWORD level) {
    if (!WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &level, sizeof level)) {
      fail(GetLastError());
    }
  }

  void set_proxy_credentials(HINTERNET request, const ProxyLogin& login) {
    std::wstring user, password;
    if (!login.as_logged_on_user && request_.proxy) {
      user = windows::to_wide(request_.proxy->user.value_or(""));
      password = windows::to_wide(request_.proxy->password);
    }
    if (!WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY,
                               windows::winhttp_scheme(login.scheme),
                               login.as_logged_on_user ? nullptr : user.c_str(),
                               login.as_logged_on_user ? nullptr : password.c_str(), nullptr)) {
      fail(GetLastError());
    }
  }

  // Sends the request and waits for the answer's head: the connection and
  // the TLS handshake within the connect limit, the head within the stall
  // limit, both within what is left of the one time budget.
  void send(HINTERNET request) {
    const auto now = Clock::now();
    const int connect_ms = static_cast<int>(rules_.connect_wait(now).count());
    const int transfer_ms = static_cast<int>(rules_.transfer_wait(now).count());
    WinHttpSetTimeouts(request, connect_ms, connect_ms, transfer_ms, transfer_ms);
    limit_wait(request);
    set_deadline(rules_.connect_deadline(now));
    const std::wstring headers =
        L"Accept-Encoding: " + windows::to_wide(request_.accept_encoding) + L"\r\n";
    if (!WinHttpSendRequest(request, headers.c_str(), static_cast<DWORD>(-1L),
                            WINHTTP_NO_REQUEST_DATA, 0, 0, reinterpret_cast<DWORD_PTR>(this)) ||
        !WinHttpReceiveResponse(request, nullptr)) {
      fail(GetLastError());
    }
  }

  // What WinHTTP reports of the hop's progress: connected, then the request
  // on its way (after the TLS handshake, for https).
  static void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, void*, DWORD) {
    if (context == 0) return;
    auto& run = *reinterpret_cast<HopRun*>(context);
    if (status == WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER) {
      const std::lock_guard lock(run.work_->mutex);
      run.work_->connected = true;
    } else if (status == WINHTTP_CALLBACK_STATUS_SENDING_REQUEST) {
      run.set_deadline(Clock::now() + run.rules_.transfer_wait(Clock::now()), true);
    }
  }

  // The call about to be made may last until `deadline`; past it the
  // waiting thread gives up on the hop. `sending`: the request is on its way.
  void set_deadline(Clock::time_point deadline, bool sending = false) {
    const std::lock_guard lock(work_->mutex);
    if (sending) work_->connected = work_->handshake_done = true;
    work_->deadline = deadline;
    work_->changed.notify_all();
  }

  // The next wait for bytes lasts at most the stall limit and the time left.
  void limit_wait(HINTERNET request) {
    DWORD wait_ms = static_cast<DWORD>(rules_.transfer_wait(Clock::now()).count());
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait_ms, sizeof wait_ms);
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait_ms, sizeof wait_ms);
  }

  // The failure WinHTTP reports, with how far the hop had come.
  [[noreturn]] void fail(DWORD error) {
    HopFailure failure = windows::hop_failure(error);
    {
      const std::lock_guard lock(work_->mutex);
      failure.connected = work_->connected;
      failure.handshake_done = work_->handshake_done;
    }
    throw failure;
  }

  // The body into `reply`, up to the cap.
  void read_body(HINTERNET request, HopReply& reply) {
    std::vector<char> buffer(65536);
    for (;;) {
      limit_wait(request);
      set_deadline(Clock::now() + rules_.transfer_wait(Clock::now()));
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(request, &available)) fail(GetLastError());
      if (available == 0) return;
      DWORD got = 0;
      const DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(buffer.size()));
      if (!WinHttpReadData(request, buffer.data(), wanted, &got)) fail(GetLastError());
      if (got == 0) return;
      if (reply.body.size() + got > request_.max_body_bytes) {
        reply.body_end = BodyEnd::over_cap;
        return;
      }
      reply.body.append(buffer.data(), got);
      rules_.received(got, Clock::now());
    }
  }

  std::shared_ptr<HopWork> work_;
  const HopRequest request_;
  const std::wstring agent_;
  HopRules& rules_;
};

// Each hop on a thread of its own, waited for here until its deadline.
class WinHttpTransport : public HopTransport {
 public:
  explicit WinHttpTransport(const std::string& user_agent)
      : agent_(windows::to_wide(user_agent)), auto_config_(agent_) {}

  // WinHTTP speaks to http proxies only.
  std::vector<std::string> proxy_schemes() const override { return {"http"}; }

  HopReply exchange(const HopRequest& request, std::shared_ptr<HopRules> rules) override {
    const auto work = std::make_shared<HopWork>(rules);
    work->deadline = rules->connect_deadline(Clock::now());
    // The hop's thread owns what it touches: it may outlive this call.
    std::thread([work, request, agent = agent_] { HopRun(work, request, agent)(); }).detach();
    std::unique_lock lock(work->mutex);
    while (!work->done) {
      const Clock::time_point deadline = work->deadline;
      if (work->changed.wait_until(lock, deadline) == std::cv_status::timeout && !work->done &&
          Clock::now() >= work->deadline) {
        if (work->request) WinHttpCloseHandle(work->request);
        work->request = nullptr;
        // WinHTTP's own connect time-out, shorter than this deadline, ends a
        // connection that does not come; an https hop cut here has its
        // connection (Wine reports it only once the handshake is done).
        throw HopFailure{HopFault::timed_out, "", work->connected || request.https,
                         work->handshake_done};
      }
    }
    if (work->failure) std::rethrow_exception(work->failure);
    return std::move(work->reply);
  }

  SystemProxySettings read_settings() override { return windows::read_system_proxy_settings(); }

  AutoConfigAnswer ask_auto_config(const SystemProxySettings& settings, const std::string& url,
                                   Clock::time_point deadline) override {
    return auto_config_.ask(settings, url, deadline);
  }

 private:
  const std::wstring agent_;
  windows::AutoConfig auto_config_;
};

}  // namespace

std::unique_ptr<HopTransport> make_transport(const std::string& user_agent) {
  return std::make_unique<WinHttpTransport>(user_agent);
}

// Variable names ignore case here: http_proxy is HTTP_PROXY.
bool environment_names_ignore_case() { return true; }

}  // namespace tianqi::platform
