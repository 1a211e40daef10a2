/*
 * Reads the proxy variables through an EnvironmentLookup, picks the proxy for a URL, takes a
 * proxy's address apart and strips credentials from messages. proxy_for_url joins the first half:
 * environment_proxy finds the variable, url_host extracts the host and bypasses_proxy holds it
 * against no_proxy. proxy_address and without_credentials share user_information, so both agree on
 * where a password ends. The parsing helpers that return string views point into their argument,
 * which must outlive the result.
 */
#include "http/proxy_settings.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "ascii.h"
#include "http/http.h"

namespace tianqi::http {
namespace {

// Names that count as a proxy setting, and whose values may hold credentials to strip.
// environment_proxy keeps its own ordered lists, so a name added here is not consulted there.
constexpr std::array<const char*, 6> proxy_variables = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                                        "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};

// `address` after its "scheme://", if it has one.
std::string_view after_scheme(std::string_view address) {
  if (const size_t end = address.find("://"); end != std::string_view::npos) {
    address.remove_prefix(end + 3);
  }
  return address;
}

// The user information of a proxy address: everything before its last '@',
// so that a password may hold '@', '#', '/' or '?' as typed.
std::optional<std::string_view> user_information(std::string_view proxy) {
  const std::string_view rest = after_scheme(proxy);
  const size_t at = rest.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  return rest.substr(0, at);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is kept as it stands, so "100%" and "%4" come back
    // unchanged.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      // "%41" becomes 4 * 16 + 1 = 65, 'A'. The result is not read again: "%2541" gives "%41", not
      // "A".
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void erase_all(std::string& text, std::string_view part) {
  // find would match an empty part at 0 every time, and the loop would never end.
  if (part.empty()) return;
  for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
}

std::optional<std::uint32_t> ipv4(std::string_view text) {
  std::uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (!text.starts_with('.')) return std::nullopt;
      text.remove_prefix(1);
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no sign or space for an unsigned and reports a number too large for it as
    // an error, so "+1", an empty part and a huge one all fail here.
    if (error != std::errc() || end == text.data() || value > 255) return std::nullopt;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    address = address << 8 | value;
  }
  // Text after the fourth number, as in "1.2.3.4.5", disqualifies the whole.
  if (!text.empty()) return std::nullopt;
  return address;
}

// An entry of no_proxy against a host that is an IP address.
bool address_matches(std::string_view entry, std::string_view host) {
  const size_t slash = entry.find('/');
  // Without a slash the comparison is by text, so an IPv6 entry matches only in the same spelling:
  // "::1" does not match "0:0:0:0:0:0:0:1".
  if (slash == std::string_view::npos) return ascii::to_lower(entry) == host;
  const auto network = ipv4(entry.substr(0, slash));
  const auto address = ipv4(host);
  unsigned bits = 0;
  const std::string_view bits_text = entry.substr(slash + 1);
  const auto [end, error] =
      std::from_chars(bits_text.data(), bits_text.data() + bits_text.size(), bits);
  // The bits must be digits to the very end: "/24x" and a bare "/" match nothing. An IPv6 host has
  // no ipv4 value, so an entry with a slash never matches it.
  if (!network || !address || error != std::errc() || end != bits_text.data() + bits_text.size() ||
      bits > 32) {
    return false;
  }
  // libcurl reads "/0" as a single address, "/32".
  if (bits == 0) bits = 32;
  const std::uint32_t mask = ~std::uint32_t{0} << (32 - bits);
  return (*network & mask) == (*address & mask);
}

// An entry of no_proxy against a host name.
bool name_matches(std::string_view entry, std::string_view host) {
  if (entry.starts_with('.')) entry.remove_prefix(1);
  if (entry.ends_with('.')) entry.remove_suffix(1);
  const std::string lower = ascii::to_lower(entry);
  // An entry of "." alone is empty by now and matches nothing. The length test also keeps the
  // index below from wrapping round for a host shorter than the entry.
  if (lower.empty() || lower.size() > host.size()) return false;
  return host == lower || (host.ends_with(lower) && host[host.size() - lower.size() - 1] == '.');
}

// The host of an "scheme://[user@]host[:port]/..." address, in lower case,
// without brackets, port or a trailing dot.
std::string url_host(std::string_view url) {
  std::string_view authority = after_scheme(url);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host;
  if (authority.starts_with('[')) {
    // The count leaves out both brackets: in "[::1]:80" the ']' is at 4, so three characters are
    // taken, "::1". The colons inside are why this form cannot be split at the last ':'.
    host = authority.substr(1, authority.find(']') - 1);
  } else {
    host = authority.substr(0, authority.rfind(':'));
  }
  if (host.ends_with('.')) host.remove_suffix(1);
  return ascii::to_lower(host);
}

}  // namespace

std::optional<std::string> process_environment(const char* name) {
  // A variable set to nothing comes back as an empty string, not nullopt; environment_proxy and
  // environment_names_proxy rely on that difference. The value is copied, so it does not hang on
  // getenv's storage.
  if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}

std::optional<std::string> environment_proxy(std::string_view scheme,
                                             const EnvironmentLookup& lookup,
                                             bool names_ignore_case) {
  const bool cgi = lookup("REQUEST_METHOD").has_value();
  // A null marks a name to skip, which keeps both lists the same length. Only the http names
  // depend on CGI; the https ones are read either way.
  const std::array<const char*, 4> names =
      scheme == "https" ? std::array{"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}
                        : std::array{cgi && names_ignore_case ? nullptr : "http_proxy",
                                     cgi ? nullptr : "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
  for (const char* name : names) {
    if (name == nullptr) continue;
    // The first variable set wins even when empty, so an empty https_proxy keeps all_proxy from
    // being used; proxy_for_url turns it into no proxy.
    if (auto value = lookup(name)) return value;
  }
  return std::nullopt;
}

bool environment_names_proxy(const EnvironmentLookup& lookup) {
  for (const char* name : proxy_variables) {
    if (lookup(name)) return true;
  }
  return false;
}

bool bypasses_proxy(std::string_view no_proxy, std::string_view host_text) {
  if (no_proxy == "*") return true;
  std::string host = ascii::to_lower(host_text);
  // Brackets go first, so that "[::1]" is compared as "::1", the form an entry is written in.
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  if (host.ends_with('.')) host.pop_back();
  const bool is_address = ipv4(host).has_value() || host.find(':') != std::string::npos;
  while (!no_proxy.empty()) {
    const size_t end = no_proxy.find_first_of(", \t");
    const std::string_view entry = no_proxy.substr(0, end);
    if (!entry.empty() && (is_address ? address_matches(entry, host) : name_matches(entry, host))) {
      return true;
    }
    // After the last entry end is npos, and end + 1 would wrap to 0: nothing would be removed and
    // the loop would not end.
    no_proxy.remove_prefix(end == std::string_view::npos ? no_proxy.size() : end + 1);
  }
  return false;
}

std::optional<std::string> proxy_for_url(std::string_view url, const EnvironmentLookup& lookup,
                                         bool names_ignore_case) {
  // Any other scheme, or none, is served by the http variables.
  const bool https = ascii::to_lower(url.substr(0, 6)) == "https:";
  std::optional<std::string> proxy =
      environment_proxy(https ? "https" : "http", lookup, names_ignore_case);
  if (!proxy || proxy->empty()) return std::nullopt;
  std::optional<std::string> no_proxy = lookup("no_proxy");
  if (!no_proxy) no_proxy = lookup("NO_PROXY");
  if (no_proxy && bypasses_proxy(*no_proxy, url_host(url))) return std::nullopt;
  return proxy;
}

std::string ProxyAddress::shown() const {
  // A colon in the host marks an IPv6 address; without brackets its end could not be told from the
  // port, as in "[::1]:1080".
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
}

ProxyAddress proxy_address(std::string_view proxy) {
  ProxyAddress address;
  const size_t scheme_end = proxy.find("://");
  address.scheme =
      scheme_end == std::string_view::npos ? "http" : ascii::to_lower(proxy.substr(0, scheme_end));
  std::string_view rest = after_scheme(proxy);
  if (const auto user_info = user_information(proxy)) {
    const size_t colon = user_info->find(':');
    address.user = percent_decoded(user_info->substr(0, colon));
    if (colon != std::string_view::npos)
      address.password = percent_decoded(user_info->substr(colon + 1));
    rest.remove_prefix(user_info->size() + 1);
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  std::string_view port;
  if (rest.starts_with('[')) {
    const size_t close = rest.find(']');
    // Without a closing bracket all the rest is the host and the port stays empty.
    address.host = rest.substr(1, close == std::string_view::npos ? close : close - 1);
    if (close != std::string_view::npos && rest.substr(close + 1).starts_with(':')) {
      port = rest.substr(close + 2);
    }
  } else {
    const size_t colon = rest.rfind(':');
    address.host = rest.substr(0, colon);
    if (colon != std::string_view::npos) port = rest.substr(colon + 1);
  }
  // Covers a missing port and an empty one alike: "proxy:" gets 1080, or 443 under https. A port
  // that is given is kept as written.
  address.port = !port.empty() ? std::string(port) : address.scheme == "https" ? "443" : "1080";
  return address;
}

std::string without_credentials(std::string text, const EnvironmentLookup& lookup) {
  // The variables first: their user information may hold what ends an
  // address below ('#', '/', '?') before its last '@'.
  for (const char* name : proxy_variables) {
    const std::optional<std::string> value = lookup(name);
    if (!value) continue;
    if (const auto user_info = user_information(*value)) {
      erase_all(text, std::string(*user_info) + "@");
      // Both spellings are erased, as a message may quote the variable as typed or its decoded
      // form: "p%40q" and "p@q".
      erase_all(text, percent_decoded(*user_info) + "@");
    }
  }
  for (size_t from = 0; (from = text.find("://", from)) != std::string::npos;) {
    from += 3;
    const size_t end = text.find_first_of("/?#'\" \t", from);
    // Searches back from the end of the address, so the last '@' counts and the whole password
    // goes even if it holds one. An '@' before from belongs to earlier text and is left alone.
    const size_t at = text.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
    if (at != std::string::npos && at >= from) text.erase(from, at + 1 - from);
  }
  return text;
}

std::string request_failure(std::string_view url, std::string_view cause,
                            const EnvironmentLookup& lookup) {
  // Cleaned as one string, because the cause may quote an address with credentials just as the URL
  // may.
  return without_credentials("request for " + std::string(url) + " failed: " + std::string(cause),
                             lookup);
}

}  // namespace tianqi::http
