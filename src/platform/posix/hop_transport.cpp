#include "platform/hop_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/ascii.h"

namespace tianqi::platform {
namespace {

struct Exchange {
  CURL* handle;
  const HopRequest* request;
  HopRules* rules;
  HopReply reply;
  bool body_started = false;        // header lines from now on are trailers
  bool ended_at_redirect = false;   // the head named a redirect to follow
  std::exception_ptr rule_failure;  // what a rule threw in a callback
  curl_off_t counted = 0;           // bytes already counted by the rules
};

// Every value of header `name` of the last answer, as the server sent them:
// neither a proxy's answer to CONNECT, nor a 1xx answer, nor trailers after
// the body.
std::vector<std::string> header_of(CURL* handle, const char* name) {
  std::vector<std::string> values;
  curl_header* header = nullptr;
  for (size_t index = 0;; ++index) {
    if (curl_easy_header(handle, name, index, CURLH_HEADER, -1, &header) != CURLHE_OK) break;
    values.emplace_back(ascii::trim(header->value));
    if (index + 1 >= header->amount) break;
  }
  return values;
}

void gather_headers(CURL* handle, HopReply& reply) {
  reply.location = header_of(handle, "Location");
  reply.content_encoding = header_of(handle, "Content-Encoding");
  reply.transfer_encoding = header_of(handle, "Transfer-Encoding");
  reply.content_length = header_of(handle, "Content-Length");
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
    exchange->reply.reason =
        reason == std::string_view::npos ? "" : std::string(ascii::trim(line.substr(reason + 1)));
    return length;
  }
  if (line.empty()) {
    long status = 0;
    curl_easy_getinfo(exchange->handle, CURLINFO_RESPONSE_CODE, &status);
    if (exchange->rules->ends_after_head(static_cast<int>(status),
                                         header_of(exchange->handle, "Location"))) {
      exchange->ended_at_redirect = true;
      return 0;
    }
  }
  return length;
}

size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string& body = exchange->reply.body;
  const size_t length = size * count;
  const size_t cap = exchange->request->max_body_bytes;
  exchange->body_started = true;
  if (body.size() + length > cap) {
    exchange->reply.body_end = BodyEnd::over_cap;
    return CURL_WRITEFUNC_ERROR;
  }
  if (body.empty()) {
    // Growing a large body by doubling touches far more fresh memory than one
    // allocation of the announced size.
    curl_off_t announced = -1;
    curl_easy_getinfo(exchange->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0) body.reserve(std::min(static_cast<size_t>(announced), cap));
  }
  body.append(data, length);
  return length;
}

// Counts the bytes that arrived by the rules, so that their stall rule and
// total hold here as on every platform; libcurl calls this at least once a
// second. What a rule throws ends the transfer, and the hop with it.
int count_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* exchange = static_cast<Exchange*>(user);
  try {
    exchange->rules->received(static_cast<std::size_t>(received - exchange->counted), Clock::now());
    exchange->counted = received;
    return 0;
  } catch (...) {
    exchange->rule_failure = std::current_exception();
    return 1;
  }
}

// What libcurl saw of a hop that failed.
HopFailure failure_of(CURLcode result, const Exchange& exchange, const char* error_buffer) {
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
  return failure;
}

void global_init() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) {
    throw HopFailure{HopFault::other,
                     std::string("cannot initialise libcurl: ") + curl_easy_strerror(result)};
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
      throw HopFailure{HopFault::other,
                       "libcurl does not take option CURLOPT_" +
                           std::string(known != nullptr ? known->name : std::to_string(option)) +
                           ": " + curl_easy_strerror(result)};
    }
  }

 private:
  CURL* handle_;
};

// The proxy as chosen; an empty one is a direct connection, and an empty
// no_proxy keeps libcurl from reading the variable. libcurl answers a 407 by
// itself, by Basic alone, and only the proxy's own: its answer to a plain
// request, or to CONNECT before the tunnel opens. It gets the proxy's user
// name and password where the rules give such an answer a Basic login; they
// wait until the proxy asks, and no server is ever answered.
void set_proxy(const Options& options, const HopRequest& request, const HopRules& rules) {
  options.set(CURLOPT_PROXY, request.proxy ? request.proxy->url.c_str() : "");
  options.set(CURLOPT_NOPROXY, "");
  const ProxyLogin login = rules.proxy_login(407, {.basic = true}, 0, false);
  if (login.scheme == ProxyAuthScheme::basic && request.proxy && request.proxy->user) {
    options.set(CURLOPT_PROXYUSERNAME, request.proxy->user->c_str());
    options.set(CURLOPT_PROXYPASSWORD, request.proxy->password.c_str());
  }
  options.set(CURLOPT_PROXYAUTH, CURLAUTH_BASIC | CURLAUTH_ONLY);
}

// The waits within what the rules give, the callbacks that count and
// collect what arrives into `exchange`.
void set_transfer(const Options& options, Exchange& exchange) {
  const auto now = Clock::now();
  options.set(CURLOPT_NOSIGNAL, 1L);
  options.set(CURLOPT_CONNECTTIMEOUT_MS,
              static_cast<long>(exchange.rules->connect_wait(now).count()));
  options.set(CURLOPT_TIMEOUT_MS, static_cast<long>(exchange.rules->time_left(now).count()));
  options.set(CURLOPT_NOPROGRESS, 0L);
  options.set(CURLOPT_XFERINFOFUNCTION, count_progress);
  options.set(CURLOPT_XFERINFODATA, &exchange);
  options.set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(exchange.request->max_body_bytes));
  options.set(CURLOPT_WRITEFUNCTION, collect_body);
  options.set(CURLOPT_WRITEDATA, &exchange);
  options.set(CURLOPT_HEADERFUNCTION, read_header);
  options.set(CURLOPT_HEADERDATA, &exchange);
}

// The outcome of a transfer that ended: the reply's body end, else the
// rule that stopped it, else what libcurl saw.
void settle(CURLcode result, Exchange& exchange, const char* error_buffer) {
  // A redirect's head and the cap end a transfer on purpose.
  if (result == CURLE_OK || exchange.ended_at_redirect) return;
  if (exchange.reply.body_end == BodyEnd::over_cap) return;
  if (exchange.rule_failure) std::rethrow_exception(exchange.rule_failure);
  if (result == CURLE_FILESIZE_EXCEEDED) {
    // libcurl refuses a body announced over the cap before reading it.
    exchange.reply.body_end = BodyEnd::announced_over_cap;
  } else if (result == CURLE_PARTIAL_FILE) {
    exchange.reply.body_end = BodyEnd::cut_short;
  } else {
    throw failure_of(result, exchange, error_buffer);
  }
}

// One hop on libcurl: its own redirect following, content decoding and
// reading of proxy variables stay off; http/ decides those.
class CurlTransport : public HopTransport {
 public:
  explicit CurlTransport(std::string user_agent) : user_agent_(std::move(user_agent)) {}

  std::vector<std::string> proxy_schemes() const override {
    return {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
  }

  HopReply exchange(const HopRequest& request, std::shared_ptr<HopRules> rules) override {
    global_init();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw HopFailure{HopFault::other, "no libcurl handle"};
    CURL* handle = curl.get();
    const Options options(handle);
    Exchange exchange{handle, &request, rules.get(), {}, false, false, nullptr, 0};
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, ("Accept-Encoding: " + request.accept_encoding).c_str()),
        curl_slist_free_all);
    if (!headers) throw HopFailure{HopFault::other, "no memory for the request's headers"};
    char error_buffer[CURL_ERROR_SIZE] = "";
    options.set(CURLOPT_ERRORBUFFER, error_buffer);
    options.set(CURLOPT_URL, request.url.c_str());
    // The path goes out as printed: libcurl would otherwise resolve "../" and "./" away.
    options.set(CURLOPT_PATH_AS_IS, 1L);
    options.set(CURLOPT_PROTOCOLS_STR, "http,https");
    options.set(CURLOPT_HTTPHEADER, headers.get());
    options.set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    options.set(CURLOPT_USERAGENT, user_agent_.c_str());
    set_proxy(options, request, *rules);
    set_transfer(options, exchange);
    settle(curl_easy_perform(handle), exchange, error_buffer);
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    exchange.reply.status = static_cast<int>(code);
    gather_headers(handle, exchange.reply);
    return std::move(exchange.reply);
  }

 private:
  std::string user_agent_;
};

}  // namespace

std::unique_ptr<HopTransport> make_transport(const std::string& user_agent) {
  return std::make_unique<CurlTransport>(user_agent);
}

bool environment_names_ignore_case() { return false; }

}  // namespace tianqi::platform
