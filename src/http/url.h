#pragma once

// Addresses split into their parts, and hosts written the one way libcurl's
// URL parser writes them, for redirects, no_proxy and the proxy address.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tianqi::http {

struct Url {
  std::string scheme;                    // lower case; empty when the text names none
  std::optional<std::string> user_info;  // as written, before the host's '@'
  std::string host;                      // as written; an IPv6 address keeps its brackets
  std::optional<std::string> port;       // as written, after the host's ':'
  std::string path;                      // path and query as written; the fragment dropped
};

// How far the user information of an address reaches.
enum class UserInfo {
  before_path,     // to the last '@' before the path: a page's address
  to_the_last_at,  // to the last '@' of all: a proxy's, whose password may hold '/', '?' or '#'
};

// The parts of "[scheme://][user_info@]host[:port][/path][?query][#fragment]".
Url split_url(std::string_view text, UserInfo user_info = UserInfo::before_path);

// The parts of an address the program requests: http or https, with a host.
// Throws RequestError otherwise.
Url split_request_url(std::string_view url);

// `host` as libcurl's URL parser reads it: lower case, percent escapes
// decoded, an IPv4 address in any of its number forms ("127.1", "0x7f.0.0.1",
// "2130706433", "0177.0.0.1") written as four decimals, the brackets of an
// IPv6 address removed. A trailing dot stays: "example.com." is another name.
std::string normalised_host(std::string_view host);

// An IPv4 address written as four decimals from 0 to 255.
std::optional<std::uint32_t> dotted_quad(std::string_view text);

// Whether the last label of a host name (a trailing dot aside) is a number as
// URL parsers read one: decimal, octal after a leading zero, hexadecimal
// after "0x". Such a host is an IPv4 address to them, which they read in
// different ways ("010.0.0.1" is 8.0.0.1 to libcurl) unless it is a dotted quad.
bool ends_in_a_number(std::string_view host);

// A port: 1 to 65535, decimal digits only. nullopt otherwise.
std::optional<std::uint16_t> port_number(std::string_view text);

// `text` with each "%XY" escape replaced by its byte.
std::string percent_decoded(std::string_view text);

// "host:port", with brackets around an IPv6 host.
std::string host_and_port(std::string_view host, std::string_view port);

}  // namespace tianqi::http
