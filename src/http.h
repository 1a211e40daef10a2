#pragma once

// The one HTTP request the program makes, on libcurl.

#include <stdexcept>
#include <string>
#include <string_view>

namespace tianqi::http {

class RequestError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Limits that keep a run from hanging or filling memory.
inline constexpr long connect_timeout_seconds = 10;
inline constexpr long stall_seconds = 20;  // under 1 byte/s for this long aborts
inline constexpr long total_timeout_seconds = 120;
inline constexpr long max_redirects = 30;
inline constexpr size_t max_body_bytes = 64 * 1024 * 1024;

// One GET of `url`, redirects followed, the environment's proxy settings
// applied. Returns the body with any content coding removed, whatever the
// status code. Throws RequestError naming the address and the cause.
std::string get(const std::string& url);

// Percent-encodes every byte that could change the structure of the request
// (controls, space, non-ASCII, '?', '#', a '%' that starts no valid escape,
// and the other characters a URL may not hold), so that the address stays
// one path.
std::string encode_request_url(std::string_view url);

}  // namespace tianqi::http
