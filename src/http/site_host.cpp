#include "http/site_host.h"

#include <optional>

#include "http/url.h"
#include "text/ascii.h"

namespace tianqi::http {
namespace {

bool is_label_character(char c) {
  return ascii::is_alpha(c) || ascii::is_digit(c) || c == '-' || c == '_';
}

// The lengths DNS allows: a label, and the whole name without its trailing dot.
constexpr size_t max_label_length = 63;
constexpr size_t max_name_length = 253;

// Labels of letters, digits, '-' and '_' between dots, or an IPv4 address as
// four decimals. A name whose last label is a number is an address that
// parsers read in their own ways ("010.0.0.1" is 8.0.0.1 to libcurl,
// 10.0.0.1 to others, "0x7f.1" and "2130706433" are 127.0.0.1), so it is one
// only in the form every system reads alike.
bool is_host_name(std::string_view text) {
  std::string_view name = text;
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty() || name.size() > max_name_length) return false;
  for (;;) {
    const size_t dot = name.find('.');
    const std::string_view label = name.substr(0, dot);
    if (label.empty() || label.size() > max_label_length) return false;
    for (const char c : label) {
      if (!is_label_character(c)) return false;
    }
    if (dot == std::string_view::npos)
      return !ends_in_a_number(text) || dotted_quad(text).has_value();
    name.remove_prefix(dot + 1);
  }
}

// Eight groups of one to four hexadecimal digits, "::" standing for one or
// more groups of zeros, and the last two groups possibly written as an IPv4
// address.
bool is_ipv6_address(std::string_view text) {
  const size_t gap = text.find("::");
  if (gap != std::string_view::npos && text.find("::", gap + 1) != std::string_view::npos) {
    return false;
  }
  // Counts the groups of one side of the gap; nullopt when one is malformed.
  const auto groups = [](std::string_view side, bool last) -> std::optional<int> {
    if (side.empty()) return 0;
    int count = 0;
    for (;;) {
      const size_t colon = side.find(':');
      const std::string_view group = side.substr(0, colon);
      if (colon == std::string_view::npos && last && dotted_quad(group)) return count + 2;
      if (group.empty() || group.size() > 4) return std::nullopt;
      for (const char c : group) {
        if (ascii::hex_value(c) < 0) return std::nullopt;
      }
      ++count;
      if (colon == std::string_view::npos) return count;
      side.remove_prefix(colon + 1);
    }
  };
  if (gap == std::string_view::npos) return groups(text, true) == 8;
  const std::optional<int> before = groups(text.substr(0, gap), false);
  const std::optional<int> after = groups(text.substr(gap + 2), true);
  return before && after && *before + *after <= 7;
}

}  // namespace

bool is_site_host(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return false;
  }
  // Whatever makes an address more than a host and port.
  if (text.find_first_of("/?#@%\\") != std::string_view::npos) return false;
  const Url url = split_url(text);
  if (!url.scheme.empty() || url.user_info || !url.path.empty()) return false;
  if (url.port && !port_number(*url.port)) return false;
  const std::string_view host = url.host;
  if (host.starts_with('[')) {
    return host.size() > 2 && host.ends_with(']') &&
           is_ipv6_address(host.substr(1, host.size() - 2));
  }
  return is_host_name(host);
}

std::string site_host_forms() {
  return "a host name (forecast.example.com), an IPv4 address of four decimal numbers "
         "(192.0.2.1) or an IPv6 address in brackets ([2001:db8::1]), with an optional port "
         "(forecast.example.com:8080)";
}

std::string page_url(std::string_view host, std::string_view code) {
  return "http://" + std::string(host) + "/weather/" + std::string(code) + ".shtml";
}

}  // namespace tianqi::http
