#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ascii.h"
#include "http/proxy_settings.h"

namespace tianqi::http {
namespace {

struct Transfer {
  CURL* handle;
  std::string body;
  bool too_large = false;
  std::string reason;  // of the latest status line
};

// Keeps the reason phrase of each hop's status line; libcurl keeps the code.
size_t read_status_line(char* data, size_t size, size_t count, void* user) {
  const size_t length = size * count;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    auto* transfer = static_cast<Transfer*>(user);
    // "HTTP/1.1 404 Not Found": the reason follows the second space.
    const size_t code = line.find(' ');
    const size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
    transfer->reason = reason == std::string_view::npos
                           ? std::string()
                           : std::string(ascii::trim(line.substr(reason + 1)));
  }
  return length;
}

size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (transfer->body.size() + length > max_body_bytes) {
    transfer->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (transfer->body.empty()) {
    // Growing a large body by doubling touches far more fresh memory than one
    // allocation of the announced size (the encoded size when compressed).
    curl_off_t announced = -1;
    curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0) {
      transfer->body.reserve(std::min(static_cast<size_t>(announced), max_body_bytes));
    }
  }
  transfer->body.append(data, length);
  return length;
}

void set_variable(const char* name, const std::optional<std::string>& value) {
  if (process_environment(name) == value) return;
  const int result = value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  if (result != 0) {
    throw RequestError(std::string("cannot pass the proxy on to libcurl: ") + std::strerror(errno));
  }
}

// libcurl picks the proxy for each hop of a redirect from the environment,
// but reads only the lower-case http_proxy for http, and reads an empty
// variable as unset, asking all_proxy next. Spelling out this program's choice
// for each scheme, and nothing else, makes it read what the program chose: an
// empty value stays "no proxy", HTTP_PROXY serves http hops alone. The
// variables stay so: a resolver thread of libcurl may outlive the request, and
// the environment must not change under it.
void hand_proxy_choice_to_libcurl() {
  const auto non_empty = [](std::optional<std::string> proxy) {
    return proxy && !proxy->empty() ? proxy : std::nullopt;
  };
  const std::optional<std::string> http = non_empty(environment_proxy("http"));
  const std::optional<std::string> https = non_empty(environment_proxy("https"));
  set_variable("http_proxy", http);
  set_variable("https_proxy", https);
  for (const char* name : {"HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    set_variable(name, std::nullopt);
  }
}

// The proxy of a hop that failed because libcurl could not reach it. libcurl
// names the host and port it could not connect to; when they are those of
// the proxy the environment names for the hop's scheme, the proxy is to blame
// (unless no_proxy sent the hop past it).
std::optional<ProxyAddress> unreachable_proxy(CURL* handle, std::string_view error) {
  char* hop = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &hop) != CURLE_OK || hop == nullptr) {
    return std::nullopt;
  }
  const std::string_view hop_url = hop;
  const std::optional<std::string> proxy =
      environment_proxy(hop_url.starts_with("https:") ? "https" : "http");
  if (!proxy || proxy->empty()) return std::nullopt;
  ProxyAddress address = proxy_address(*proxy);
  if (error.find("connect to " + address.host + " port " + address.port + " ") ==
      std::string_view::npos) {
    return std::nullopt;
  }
  return address;
}

std::string failure_cause(CURL* handle, CURLcode result, const Transfer& transfer,
                          const char* error_buffer) {
  if (transfer.too_large || result == CURLE_FILESIZE_EXCEEDED) {
    return "the response is larger than " + std::to_string(max_body_bytes >> 20) + " MiB";
  }
  const std::string error = *error_buffer != '\0' ? error_buffer : curl_easy_strerror(result);
  if (const std::optional<ProxyAddress> proxy = unreachable_proxy(handle, error)) {
    long os_error = 0;
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_error);
    return "cannot connect to proxy " + proxy->shown() + ": " +
           (os_error != 0 ? std::strerror(static_cast<int>(os_error)) : curl_easy_strerror(result));
  }
  return error;
}

void global_init() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) {
    throw RequestError(std::string("cannot initialise libcurl: ") + curl_easy_strerror(result));
  }
}

}  // namespace

Response get(const std::string& url) {
  const std::string request_url = encode_request_url(url);
  // Messages may quote a proxy or redirect address; none shows credentials.
  const auto fail = [&](const std::string& cause) {
    return RequestError(request_failure(request_url, cause));
  };
  global_init();
  hand_proxy_choice_to_libcurl();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw fail("no libcurl handle");
  CURL* handle = curl.get();
  const auto set = [&](CURLoption option, auto value) {
    if (const CURLcode result = curl_easy_setopt(handle, option, value); result != CURLE_OK) {
      const curl_easyoption* known = curl_easy_option_by_id(option);
      throw fail("libcurl does not take option CURLOPT_" +
                 std::string(known != nullptr ? known->name : std::to_string(option)) + ": " +
                 curl_easy_strerror(result));
    }
  };
  Transfer transfer{handle, {}, false, {}};
  char error_buffer[CURL_ERROR_SIZE] = "";
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_URL, request_url.c_str());
  // The path goes out as printed: libcurl would otherwise resolve "../" and "./" away.
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, max_redirects);
  set(CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  set(CURLOPT_USERAGENT, user_agent);
  // The proxy variable's user name and password wait until the proxy asks
  // for them, by Basic alone; no server is ever answered.
  set(CURLOPT_PROXYAUTH, CURLAUTH_BASIC | CURLAUTH_ONLY);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds);
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, stall_seconds);
  set(CURLOPT_TIMEOUT, total_timeout_seconds);
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body_bytes));
  set(CURLOPT_WRITEFUNCTION, collect_body);
  set(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_HEADERFUNCTION, read_status_line);
  set(CURLOPT_HEADERDATA, &transfer);

  const CURLcode result = curl_easy_perform(handle);
  if (result != CURLE_OK) throw fail(failure_cause(handle, result, transfer, error_buffer));
  long code = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
  return {{static_cast<int>(code), std::move(transfer.reason)}, std::move(transfer.body)};
}

}  // namespace tianqi::http
