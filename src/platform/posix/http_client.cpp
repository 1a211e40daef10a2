#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tianqi::http {
namespace {

struct Transfer {
  CURL* handle;
  std::string body;
  bool too_large = false;
};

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

// libcurl reads only the lower-case http_proxy; other clients also take
// HTTP_PROXY, except under CGI, where that name comes from a request header.
const char* upper_case_http_proxy() {
  if (std::getenv("http_proxy") != nullptr || std::getenv("REQUEST_METHOD") != nullptr) {
    return nullptr;
  }
  const char* value = std::getenv("HTTP_PROXY");
  return value != nullptr && *value != '\0' ? value : nullptr;
}

void global_init() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) {
    throw RequestError(std::string("cannot initialise libcurl: ") + curl_easy_strerror(result));
  }
}

}  // namespace

std::string get(const std::string& url) {
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  const std::string request_url = encode_request_url(url);
  if (!curl) throw RequestError("request for " + request_url + " failed: no libcurl handle");
  CURL* handle = curl.get();
  Transfer transfer{handle, {}};
  char error_buffer[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(handle, CURLOPT_URL, request_url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, max_redirects);
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, stall_seconds);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, total_timeout_seconds);
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body_bytes));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  if (const char* proxy = upper_case_http_proxy()) {
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy);
  }

  const CURLcode result = curl_easy_perform(handle);
  if (result != CURLE_OK) {
    std::string cause = transfer.too_large ? "the response is larger than " +
                                                 std::to_string(max_body_bytes >> 20) + " MiB"
                        : *error_buffer != '\0' ? error_buffer
                                                : curl_easy_strerror(result);
    throw RequestError("request for " + request_url + " failed: " + cause);
  }
  return std::move(transfer.body);
}

}  // namespace tianqi::http
