#include "http/fetch.h"

#include "ascii.h"
#include "http/content_coding.h"
#include "http/proxy_address.h"
#include "http/redirect.h"
#include "http/request_url.h"

namespace tianqi::http {
namespace {

// A Content-Length's value: decimal digits, leading zeros allowed.
std::optional<std::uint64_t> length_value(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > max_body_bytes * 1024ull) return value;  // far over the cap: no overflow
  }
  return value;
}

}  // namespace

void check_length(const HopAnswer& answer) {
  const std::string got = std::to_string(answer.body.size());
  if (answer.content_length && !answer.transfer_encoding) {
    const std::string_view text = ascii::trim(*answer.content_length);
    const std::optional<std::uint64_t> announced = length_value(text);
    if (!announced) {
      throw RequestError("the Content-Length " + quoted_or(text, "sent") + " is not a number");
    }
    if (*announced > answer.body.size()) {
      throw RequestError("the body ended after " + got + " of " + std::to_string(*announced) +
                         " bytes");
    }
  }
  if (!answer.body_complete)
    throw RequestError("the body ended after " + got + " bytes, unfinished");
}

Response fetch(const std::string& url, Transport& transport, const EnvironmentLookup& lookup,
               bool names_ignore_case) {
  const std::string request_url = encode_request_url(url);
  try {
    TimeBudget budget(TimeBudget::Clock::now());
    std::string current = request_url;
    for (long redirects = 0;; ++redirects) {
      Hop hop{current, split_request_url(current),
              choose_proxy(current, lookup, names_ignore_case)};
      HopAnswer answer = transport.exchange(hop, budget);
      if (follows(answer.status.code, answer.location)) {
        current = next_hop(current, *answer.location, redirects);
        continue;
      }
      check_length(answer);
      return {std::move(answer.status),
              decode_content(std::move(answer.body), answer.content_encoding.value_or(""))};
    }
  } catch (const RequestError& failure) {
    throw RequestError(request_failure(request_url, failure.what(), lookup), failure.kind());
  }
}

}  // namespace tianqi::http
