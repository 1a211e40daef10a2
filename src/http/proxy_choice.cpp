/*
 * Decides for one URL whether the environment settles the proxy and, if so, which proxy that is.
 * choose_proxy first asks whether a proxy variable is set at all, then variable_for_url picks the
 * one for the URL's scheme and drops it when no_proxy covers the host, and proxy_address parses
 * what is left. The matching helpers take a host already put through normalised_host by
 * bypasses_proxy, which also picks between address and name matching.
 */
#include "http/proxy_choice.h"

#include <array>

#include "http/http.h"
#include "text/ascii.h"

namespace tianqi::http {
namespace {

// The bits of "address/bits" as atoi reads them: leading digits, after an
// optional sign; nothing to read is 0. nullopt for a negative number.
std::optional<unsigned> prefix_bits(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  unsigned bits = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    bits = bits * 10 + static_cast<unsigned>(c - '0');
    // Stops long before the unsigned could overflow: "99999" ends the loop at 9999. The exact
    // value no longer matters, as address_matches refuses anything over 32.
    if (bits > 1000) break;
  }
  if (negative && bits != 0) return std::nullopt;
  return bits;
}

// An entry of no_proxy against a host that is an IP address.
bool address_matches(std::string_view entry, std::string_view host) {
  const size_t slash = entry.find('/');
  const std::optional<std::uint32_t> address = dotted_quad(host);
  if (!address) {
    // IPv6: the address itself only.
    return slash == std::string_view::npos && ascii::to_lower(entry) == host;
  }
  const std::optional<std::uint32_t> network = dotted_quad(entry.substr(0, slash));
  const std::optional<unsigned> bits =
      slash == std::string_view::npos ? 0u : prefix_bits(entry.substr(slash + 1));
  if (!network || !bits || *bits > 32) return false;
  // 0 bits, as libcurl reads them, mean the address alone.
  if (*bits == 0 || *bits == 32) return *network == *address;
  const std::uint32_t mask = ~std::uint32_t{0} << (32 - *bits);
  return (*network & mask) == (*address & mask);
}

// An entry of no_proxy against a host name.
bool name_matches(std::string_view entry, std::string_view host) {
  if (entry.ends_with('.')) entry.remove_suffix(1);
  if (entry.starts_with('.')) entry.remove_prefix(1);
  if (host.ends_with('.')) host.remove_suffix(1);
  const std::string lower = ascii::to_lower(entry);
  if (lower.empty() || lower.size() > host.size()) return false;
  return host == lower || (host.ends_with(lower) && host[host.size() - lower.size() - 1] == '.');
}

}  // namespace

std::optional<ProxyVariable> environment_proxy_variable(std::string_view scheme,
                                                        const EnvironmentLookup& lookup,
                                                        bool names_ignore_case) {
  const bool cgi = lookup("REQUEST_METHOD").has_value();
  const std::array<const char*, 4> names =
      scheme == "https" ? std::array{"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}
                        : std::array{cgi && names_ignore_case ? nullptr : "http_proxy",
                                     cgi ? nullptr : "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
  for (const char* name : names) {
    if (name == nullptr) continue;
    // A variable set to nothing ends the search too: an empty http_proxy hides a filled all_proxy,
    // and variable_for_url reads it as no proxy.
    if (auto value = lookup(name)) return ProxyVariable{name, std::move(*value)};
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
  const std::string host = normalised_host(host_text);
  const bool is_address = dotted_quad(host).has_value() || host.find(':') != std::string::npos;
  while (!no_proxy.empty()) {
    const size_t end = no_proxy.find_first_of(", \t");
    const std::string_view entry = no_proxy.substr(0, end);
    // Neighbouring separators yield empty entries, which are passed over: "a, b" is read as "a",
    // "" and "b".
    if (!entry.empty() && (is_address ? address_matches(entry, host) : name_matches(entry, host))) {
      return true;
    }
    no_proxy.remove_prefix(end == std::string_view::npos ? no_proxy.size() : end + 1);
  }
  return false;
}

namespace {

std::optional<ProxyVariable> variable_for_url(std::string_view url, const EnvironmentLookup& lookup,
                                              bool names_ignore_case) {
  const Url parts = split_url(url);
  std::optional<ProxyVariable> proxy = environment_proxy_variable(
      parts.scheme == "https" ? "https" : "http", lookup, names_ignore_case);
  if (!proxy || proxy->value.empty()) return std::nullopt;
  std::optional<std::string> no_proxy = lookup("no_proxy");
  // Only an unset no_proxy gives way to NO_PROXY; one set to nothing still hides it and exempts no
  // host.
  if (!no_proxy) no_proxy = lookup("NO_PROXY");
  if (no_proxy && bypasses_proxy(*no_proxy, parts.host)) return std::nullopt;
  return proxy;
}

}  // namespace

ProxyChoice choose_proxy(std::string_view url, const EnvironmentLookup& lookup,
                         bool names_ignore_case) {
  ProxyChoice choice;
  choice.from_environment = environment_names_proxy(lookup);
  if (!choice.from_environment) return choice;
  const std::optional<ProxyVariable> proxy = variable_for_url(url, lookup, names_ignore_case);
  // from_environment stays true with no address, which means a direct connection: with only
  // HTTPS_PROXY set, an http URL goes out directly and fetch does not ask for the system's proxy.
  if (!proxy) return choice;
  try {
    choice.address = proxy_address(proxy->value);
  } catch (const RequestError& error) {
    throw RequestError(std::string(proxy->name) + ": " + error.what());
  }
  return choice;
}

}  // namespace tianqi::http
