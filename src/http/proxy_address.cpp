/*
 * Turns the text of a proxy setting into a checked ProxyAddress and keeps credentials out of
 * messages. proxy_address has split_url cut the text up, fills in the defaults, then refuses an
 * unknown scheme or a bad port, quoting only url(), which leaves user and password out.
 * request_failure builds its whole message first and passes it through without_credentials, so an
 * address inside the cause is stripped as well.
 */
#include "http/proxy_address.h"

#include "http/http.h"
#include "http/url.h"
#include "text/ascii.h"

namespace tianqi::http {
namespace {

// The proxy schemes libcurl knows.
bool known_proxy_scheme(std::string_view scheme) {
  for (const char* known : {"http", "https", "socks4", "socks4a", "socks5", "socks5h"}) {
    if (scheme == known) return true;
  }
  return false;
}

void erase_all(std::string& text, std::string_view part) {
  // An empty part would be found at 0 for ever. The search starts over after each cut because a
  // cut can join its two sides into a new match: "ab" taken from "aabb" leaves "ab", which goes
  // too.
  if (part.empty()) return;
  for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
}

}  // namespace

std::string ProxyAddress::shown() const { return host_and_port(host, port); }

std::string ProxyAddress::url() const { return scheme + "://" + shown(); }

ProxyAddress proxy_address(std::string_view proxy) {
  const Url parts = split_url(proxy, UserInfo::to_the_last_at);
  ProxyAddress address;
  address.scheme = parts.scheme.empty() ? "http" : parts.scheme;
  if (parts.user_info) {
    const std::string_view user_info = *parts.user_info;
    const size_t colon = user_info.find(':');
    // Split at the first ':' and decoded only afterwards: "u:p%3Aq" gives user "u" and password
    // "p:q", and a "%3A" in the user name splits nothing.
    address.user = percent_decoded(user_info.substr(0, colon));
    if (colon != std::string_view::npos) {
      address.password = percent_decoded(user_info.substr(colon + 1));
    }
  }
  address.host = parts.host;
  if (address.host.starts_with('[')) address.host = normalised_host(parts.host);
  const std::string default_port = address.scheme == "https" ? "443" : "1080";
  address.port = parts.port && !parts.port->empty() ? *parts.port : default_port;
  if (!known_proxy_scheme(address.scheme)) {
    throw RequestError("proxy \"" + address.url() + "\": unsupported proxy scheme");
  }
  if (!port_number(address.port)) {
    throw RequestError("proxy \"" + address.url() + "\": the port is not a number from 1 to 65535");
  }
  return address;
}

std::string without_credentials(std::string text, const EnvironmentLookup& lookup) {
  // The variables first: their user information may hold what ends an
  // address below ('#', '/', '?') before its last '@'.
  for (const char* name : proxy_variables) {
    const std::optional<std::string> value = lookup(name);
    if (!value) continue;
    if (const auto user_info = split_url(*value, UserInfo::to_the_last_at).user_info) {
      erase_all(text, *user_info + "@");
      erase_all(text, percent_decoded(*user_info) + "@");
    }
  }
  for (size_t from = 0; (from = text.find("://", from)) != std::string::npos;) {
    from += 3;
    const size_t end = text.find_first_of("/?#'\" \t", from);
    const size_t at = text.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
    if (at != std::string::npos && at >= from) text.erase(from, at + 1 - from);
  }
  return text;
}

std::string request_failure(std::string_view url, std::string_view cause,
                            const EnvironmentLookup& lookup) {
  return without_credentials("request for " + std::string(url) + " failed: " + std::string(cause),
                             lookup);
}

}  // namespace tianqi::http
