#include "platform/hop_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/proxy_login.h"
#include "http/redirect.h"
#include "http/transport_rules.h"
#include "text/ascii.h"

namespace tianqi::platform {
// The transport is written in the terms of http/http.h.
using namespace http;
namespace {

using Clock = TimeBudget::Clock;

struct Exchange {
  CURL* handle;
  TimeBudget* budget;
  HopAnswer answer;
  bool too_large = false;
  bool body_started = false;                  // header lines from now on are trailers
  bool ended_at_redirect = false;             // the head named a redirect to follow
  std::optional<std::string> budget_failure;  // why the budget stopped the transfer
  curl_off_t counted = 0;                     // bytes already counted against the budget
};

// The values of header `name` of the last answer, as the server sent them:
// neither a proxy's answer to CONNECT, nor a 1xx answer, nor trailers after
// the body. A header sent twice is read as one list, as HTTP has it.
std::optional<std::string> header_of(CURL* handle, const char* name) {
  std::optional<std::string> value;
  curl_header* header = nullptr;
  for (size_t index = 0;; ++index) {
    if (curl_easy_header(handle, name, index, CURLH_HEADER, -1, &header) != CURLHE_OK) break;
    append_header_value(value, ascii::trim(header->value));
    if (index + 1 >= header->amount) break;
  }
  return value;
}

void gather_headers(CURL* handle, HopAnswer& answer) {
  answer.location = header_of(handle, "Location");
  answer.content_encoding = header_of(handle, "Content-Encoding");
  answer.transfer_encoding = header_of(handle, "Transfer-Encoding");
  answer.content_length = header_of(handle, "Content-Length");
}

// The reason phrase of the last status line before the body: a proxy's
// answer to CONNECT and 1xx answers come first. At the end of a head that
// redirects where the program will follow, the hop ends: its body is not
// needed, and may never end.
size_t read_header(char* data, size_t size, size_t count, void* user) {
  const size_t length = size * count;
  auto* exchange = static_cast<Exchange*>(user);
  if (exchange->body_started) return length;  // trailers
  std::string_view line(data, length);
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 404 Not Found": the reason follows the second space.
    const size_t code = line.find(' ');
    const size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
    exchange->answer.status.reason =
        reason == std::string_view::npos ? "" : std::string(ascii::trim(line.substr(reason + 1)));
    return length;
  }
  if (line.empty()) {
    long status = 0;
    curl_easy_getinfo(exchange->handle, CURLINFO_RESPONSE_CODE, &status);
    const std::optional<std::string> location = header_of(exchange->handle, "Location");
    if (follows(static_cast<int>(status), location)) {
      exchange->ended_at_redirect = true;
      return 0;
    }
  }
  return length;
}

size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string& body = exchange->answer.body;
  const size_t length = size * count;
  exchange->body_started = true;
  try {
    check_body_size(body.size() + length);
  } catch (const RequestError&) {
    exchange->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (body.empty()) {
    // Growing a large body by doubling touches far more fresh memory than one
    // allocation of the announced size.
    curl_off_t announced = -1;
    curl_easy_getinfo(exchange->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0) body.reserve(std::min(static_cast<size_t>(announced), max_body_bytes));
  }
  body.append(data, length);
  return length;
}

// Counts the bytes that arrived against the budget, so that its stall rule
// and total hold here as on every platform; libcurl calls this at least once
// a second.
int count_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* exchange = static_cast<Exchange*>(user);
  try {
    exchange->budget->received(static_cast<std::size_t>(received - exchange->counted),
                               Clock::now());
    exchange->counted = received;
    return 0;
  } catch (const RequestError& failure) {
    exchange->budget_failure = failure.what();
    return 1;
  }
}

// A failure libcurl reported, as a RequestError: the limits the program
// checks itself, else what libcurl saw, named by the shared rule.
RequestError failure_of(const Hop& hop, CURLcode result, const Exchange& exchange,
                        const char* error_buffer) {
  if (result == CURLE_FILESIZE_EXCEEDED) {
    // libcurl refuses a body whose announced length is over the cap before
    // reading it.
    const std::string announced = header_of(exchange.handle, "Content-Length").value_or("");
    return RequestError(length_over_cap(text::quoted_or(announced, "so many")));
  }
  if (exchange.too_large) return RequestError(body_too_large());
  if (exchange.budget_failure) return RequestError(*exchange.budget_failure);
  HopFailure failure{HopFault::other,
                     *error_buffer != '\0' ? error_buffer : curl_easy_strerror(result)};
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      failure.fault = HopFault::name_not_resolved;
      break;
    case CURLE_COULDNT_CONNECT: {
      long os_error = 0;
      curl_easy_getinfo(exchange.handle, CURLINFO_OS_ERRNO, &os_error);
      failure.fault = os_error == ECONNREFUSED ? HopFault::connection_refused
                      : os_error == ENETUNREACH || os_error == EHOSTUNREACH
                          ? HopFault::no_route
                          : HopFault::no_connection;
      failure.detail = os_error != 0 ? std::strerror(static_cast<int>(os_error)) : "";
      break;
    }
    case CURLE_OPERATION_TIMEDOUT: {
      // libcurl 7.88 leaves the connect time at 0 while the handshake that
      // follows is unfinished; the local port is known once connected.
      curl_off_t connect_time = 0, handshaken = 0;
      long local_port = 0;
      curl_easy_getinfo(exchange.handle, CURLINFO_CONNECT_TIME_T, &connect_time);
      curl_easy_getinfo(exchange.handle, CURLINFO_LOCAL_PORT, &local_port);
      curl_easy_getinfo(exchange.handle, CURLINFO_APPCONNECT_TIME_T, &handshaken);
      failure.fault = HopFault::timed_out;
      failure.connected = connect_time > 0 || local_port > 0;
      failure.handshake_done = handshaken != 0;
      break;
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      failure.fault = HopFault::tls_failed;
      break;
    default:
      break;
  }
  return hop_failed(hop, failure, *exchange.budget, Clock::now());
}

void global_init() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) {
    throw RequestError(std::string("cannot initialise libcurl: ") + curl_easy_strerror(result));
  }
}

// Sets libcurl's options, naming the one it refuses.
class Options {
 public:
  explicit Options(CURL* handle) : handle_(handle) {}
  template <typename T>
  void set(CURLoption option, T value) const {
    if (const CURLcode result = curl_easy_setopt(handle_, option, value); result != CURLE_OK) {
      const curl_easyoption* known = curl_easy_option_by_id(option);
      throw RequestError("libcurl does not take option CURLOPT_" +
                         std::string(known != nullptr ? known->name : std::to_string(option)) +
                         ": " + curl_easy_strerror(result));
    }
  }

 private:
  CURL* handle_;
};

// The proxy as chosen; an empty one is a direct connection, and an empty
// no_proxy keeps libcurl from reading the variable. libcurl answers a 407 by
// itself, and only the proxy's own: its answer to a plain request, or to
// CONNECT before the tunnel opens. It gets the variable's user name and
// password where the shared rule gives that answer a Basic login; they wait
// until the proxy asks, and no server is ever answered.
void set_proxy(const Options& options, const Hop& hop, const std::string& proxy, bool tunnelled) {
  options.set(CURLOPT_PROXY, proxy.c_str());
  options.set(CURLOPT_NOPROXY, "");
  const ProxyLogin login = choose_proxy_login({407,
                                               {.basic = true},
                                               route_of(hop.proxy),
                                               hop.proxy.address && hop.proxy.address->user,
                                               0,
                                               tunnelled,
                                               false});
  if (login.scheme == ProxyAuthScheme::basic) {
    options.set(CURLOPT_PROXYUSERNAME, hop.proxy.address->user->c_str());
    options.set(CURLOPT_PROXYPASSWORD, hop.proxy.address->password.c_str());
  }
  options.set(CURLOPT_PROXYAUTH, CURLAUTH_BASIC | CURLAUTH_ONLY);
}

// The waits within what the budget has left, the callbacks that count and
// collect what arrives into `exchange`.
void set_transfer(const Options& options, Exchange& exchange) {
  const auto now = Clock::now();
  options.set(CURLOPT_NOSIGNAL, 1L);
  options.set(CURLOPT_CONNECTTIMEOUT_MS,
              static_cast<long>(exchange.budget->connect_wait(now).count()));
  options.set(CURLOPT_TIMEOUT_MS, static_cast<long>(exchange.budget->left(now).count()));
  options.set(CURLOPT_NOPROGRESS, 0L);
  options.set(CURLOPT_XFERINFOFUNCTION, count_progress);
  options.set(CURLOPT_XFERINFODATA, &exchange);
  options.set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body_bytes));
  options.set(CURLOPT_WRITEFUNCTION, collect_body);
  options.set(CURLOPT_WRITEDATA, &exchange);
  options.set(CURLOPT_HEADERFUNCTION, read_header);
  options.set(CURLOPT_HEADERDATA, &exchange);
}

// One hop on libcurl: its own redirect following, content decoding and
// reading of proxy variables stay off; the shared rules decide those.
class CurlTransport : public Transport {
 public:
  HopAnswer exchange(const Hop& hop, TimeBudget& budget) override {
    global_init();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw RequestError("no libcurl handle");
    CURL* handle = curl.get();
    const Options options(handle);
    Exchange exchange{handle, &budget, {}, false, false, false, std::nullopt, 0};
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, (std::string("Accept-Encoding: ") + accept_encoding).c_str()),
        curl_slist_free_all);
    if (!headers) throw RequestError("no memory for the request's headers");
    char error_buffer[CURL_ERROR_SIZE] = "";
    options.set(CURLOPT_ERRORBUFFER, error_buffer);
    options.set(CURLOPT_URL, hop.url.c_str());
    // The path goes out as printed: libcurl would otherwise resolve "../" and "./" away.
    options.set(CURLOPT_PATH_AS_IS, 1L);
    options.set(CURLOPT_PROTOCOLS_STR, "http,https");
    options.set(CURLOPT_HTTPHEADER, headers.get());
    options.set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    options.set(CURLOPT_USERAGENT, user_agent);
    const bool tunnelled = hop.parts.scheme == "https" && hop.proxy.address.has_value();
    const std::string proxy = hop.proxy.address ? hop.proxy.address->url() : "";
    set_proxy(options, hop, proxy, tunnelled);
    set_transfer(options, exchange);

    const CURLcode result = curl_easy_perform(handle);
    if (exchange.ended_at_redirect) {
      // Ended after the head on purpose.
    } else if (result == CURLE_PARTIAL_FILE) {
      // The connection closed before the body's end: the shared rules say how.
      exchange.answer.body_complete = false;
    } else if (result != CURLE_OK) {
      throw failure_of(hop, result, exchange, error_buffer);
    }
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    exchange.answer.status.code = static_cast<int>(code);
    exchange.answer.status.through_proxy = hop.proxy.address.has_value() && !tunnelled;
    gather_headers(handle, exchange.answer);
    return std::move(exchange.answer);
  }
};

}  // namespace

std::unique_ptr<Transport> make_transport() { return std::make_unique<CurlTransport>(); }

bool environment_names_ignore_case() { return false; }

}  // namespace tianqi::platform
