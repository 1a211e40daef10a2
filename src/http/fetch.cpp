#include "http/fetch.h"

#include <memory>
#include <vector>

#include "http/content_coding.h"
#include "http/proxy_address.h"
#include "http/redirect.h"
#include "http/request_url.h"
#include "http/transport_rules.h"
#include "text/ascii.h"
#include "text/comma_list.h"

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

// The one length a Content-Length states. The transports join a header sent
// twice into one list, so "6, 6" is the same length sent twice, and is that
// length; values that differ leave the body's end unknown.
std::uint64_t announced_length(std::string_view header) {
  std::optional<std::uint64_t> length;
  for (const std::string_view item : text::comma_list_items(header)) {
    const std::optional<std::uint64_t> value = length_value(item);
    if (!value) {
      throw RequestError("the Content-Length " + text::quoted_or(ascii::trim(header), "sent") +
                         " is not a number");
    }
    if (length && *length != *value) {
      throw RequestError("the Content-Length " + text::quoted_or(ascii::trim(header), "sent") +
                         " names different lengths");
    }
    length = value;
  }
  return *length;
}

// The transports undo chunked alone, and once. Any other transfer coding
// (gzip sent unasked, or one unknown) leaves a body the program cannot read;
// chunked applied more than once leaves one still chunked.
void check_transfer_coding(std::string_view header) {
  const std::vector<std::string_view> codings = text::comma_list_items(header);
  for (const std::string_view coding : codings) {
    if (!ascii::equals_lower(coding, "chunked")) {
      throw RequestError("unsupported transfer coding " +
                         text::quoted_or(coding, "(a value not shown)") +
                         ": only chunked is understood");
    }
  }
  if (codings.size() > 1) {
    const std::string times =
        codings.size() == 2 ? "twice" : std::to_string(codings.size()) + " times";
    throw RequestError("the Transfer-Encoding " + text::quoted_or(ascii::trim(header), "sent") +
                       " applies chunked " + times + "; a body can be chunked only once");
  }
}

// Checks that a body that came whole is as long as its Content-Length says,
// where no transfer coding frames it. Throws RequestError otherwise, and for
// a body cut short.
void check_length(const HopAnswer& answer) {
  const std::string got = std::to_string(answer.body.size());
  if (answer.transfer_encoding) check_transfer_coding(*answer.transfer_encoding);
  if (answer.content_length && !answer.transfer_encoding) {
    const std::uint64_t announced = announced_length(*answer.content_length);
    if (announced > max_body_bytes) {
      throw RequestError(
          length_over_cap(text::quoted_or(ascii::trim(*answer.content_length), "so many")));
    }
    if (announced > answer.body.size()) {
      throw RequestError("the body ended after " + got + " of " + std::to_string(announced) +
                         " bytes");
    }
  }
  if (!answer.body_complete)
    throw RequestError("the body ended after " + got + " bytes, unfinished");
}

}  // namespace

Response fetch(const std::string& url, platform::HopTransport& transport,
               const EnvironmentLookup& lookup, bool names_ignore_case) {
  const std::string request_url = encode_request_url(url);
  try {
    TimeBudget budget(TimeBudget::Clock::now());
    SystemProxyRule system_proxy(transport);
    std::string current = request_url;
    for (long redirects = 0;; ++redirects) {
      Hop hop{current, split_request_url(current),
              choose_proxy(current, lookup, names_ignore_case)};
      if (!hop.proxy.from_environment) {
        const auto now = TimeBudget::Clock::now();
        hop.proxy.address = system_proxy.address_for(current, hop.parts.scheme, hop.parts.host, now,
                                                     budget.transfer_wait(now));
      }
      HopAnswer answer = exchange_hop(transport, hop, budget);
      if (follows(answer.status.code, answer.location)) {
        current = next_hop(current, *answer.location, redirects);
        continue;
      }
      check_length(answer);
      if (redirects > 0) answer.status.url = current;
      return {std::move(answer.status),
              decode_content(std::move(answer.body), answer.content_encoding.value_or(""))};
    }
  } catch (const RequestError& failure) {
    throw RequestError(request_failure(request_url, failure.what(), lookup), failure);
  }
}

Response fetch(const std::string& url) {
  const std::unique_ptr<platform::HopTransport> transport = platform::make_transport(user_agent);
  return fetch(url, *transport, process_environment, platform::environment_names_ignore_case());
}

}  // namespace tianqi::http
