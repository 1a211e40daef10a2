/*
 * Splits addresses into parts and brings hosts, ports and IPv4 numbers into one form. split_url
 * only cuts the text and refuses nothing; split_request_url builds on it and adds the checks and
 * the leading '/' a request needs. normalised_host tries a host as an IPv4 number through
 * ipv4_number and number_part before it treats it as a name. The functions share no state, and the
 * number readers answer nullopt for text they do not accept.
 */
#include "http/url.h"

#include "http/http.h"
#include "text/ascii.h"

namespace tianqi::http {
namespace {

using ascii::is_digit;

// One part of an IPv4 address as strtoul reads it with base 0: "0x" starts
// hexadecimal, another leading 0 octal. nullopt when the digits do not fit
// 32 bits; `text` is left after the digits read.
std::optional<std::uint64_t> number_part(std::string_view& text) {
  // "0x7f" is read in base 16 and "0177" in base 8, both giving 127. "0x" without a hexadecimal
  // digit after it is read as octal 0 with the "x" left over, which ipv4_number then refuses.
  int base = 10;
  if (text.size() > 1 && text[0] == '0') {
    const bool hex =
        ascii::to_lower(text[1]) == 'x' && text.size() > 2 && ascii::hex_value(text[2]) >= 0;
    base = hex ? 16 : 8;
    text.remove_prefix(hex ? 2 : 1);
  }
  std::uint64_t value = 0;
  while (!text.empty()) {
    const int digit = ascii::hex_value(text.front());
    if (digit < 0 || digit >= base) break;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Tested after each digit, so the 64-bit value stops growing long before it could overflow.
    if (value > 0xFFFFFFFF) return std::nullopt;
    text.remove_prefix(1);
  }
  return value;
}

// An IPv4 address in the forms "a", "a.b", "a.b.c" and "a.b.c.d", each
// part decimal, octal or hexadecimal, the last filling the bits left.
std::optional<std::uint32_t> ipv4_number(std::string_view text) {
  std::uint64_t parts[4] = {};
  size_t count = 0;
  for (;;) {
    // Every part must start with a digit, which also refuses empty text, "1..2" and a dot at the
    // end.
    if (text.empty() || !is_digit(text.front())) return std::nullopt;
    const std::optional<std::uint64_t> part = number_part(text);
    if (!part) return std::nullopt;
    parts[count++] = *part;
    if (text.empty()) break;
    // Refuses characters left over from a part, such as the 8 in "08", and a dot after the fourth
    // part, which also keeps `count` within the array.
    if (text.front() != '.' || count == 4) return std::nullopt;
    text.remove_prefix(1);
  }
  // The last part fills the bytes the others leave. For "127.1" count is 2 and the limit 0xFFFFFF;
  // 127 moves up 24 bits and 1 is added below it, giving 127.0.0.1. A lone part may use all 32
  // bits.
  const std::uint64_t last_limit = 0xFFFFFFFFull >> (8 * (count - 1));
  std::uint64_t address = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    if (parts[i] > 0xFF) return std::nullopt;
    address |= parts[i] << (24 - 8 * i);
  }
  if (parts[count - 1] > last_limit) return std::nullopt;
  return static_cast<std::uint32_t>(address | parts[count - 1]);
}

std::string dotted(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
         std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace

Url split_url(std::string_view text, UserInfo user_info) {
  Url url;
  if (const size_t end = text.find("://"); end != std::string_view::npos) {
    url.scheme = ascii::to_lower(text.substr(0, end));
    text.remove_prefix(end + 3);
  }
  // Must come before the cuts at '#', '/' and '?', or a password holding one of them would be
  // split there.
  if (const size_t at = text.rfind('@');
      user_info == UserInfo::to_the_last_at && at != std::string_view::npos) {
    url.user_info = text.substr(0, at);
    text.remove_prefix(at + 1);
  }
  text = text.substr(0, text.find('#'));
  const size_t path = text.find_first_of("/?");
  std::string_view authority = text.substr(0, path);
  url.path = path == std::string_view::npos ? "" : text.substr(path);
  // Skipped where the user information was already taken above, so that it is not overwritten.
  if (const size_t at = authority.rfind('@'); !url.user_info && at != std::string_view::npos) {
    url.user_info = authority.substr(0, at);
    authority.remove_prefix(at + 1);
  }
  // The port follows the last ':' that is not inside an IPv6 address's brackets.
  const size_t close = authority.starts_with('[') ? authority.find(']') : 0;
  // For "[::1]:8080" the search starts at the ']' at index 4 and finds the colon at 5, passing
  // over those inside the address. Without a closing bracket it starts at 0.
  const size_t colon = authority.find(':', close == std::string_view::npos ? 0 : close);
  url.host = authority.substr(0, colon);
  if (colon != std::string_view::npos) url.port = authority.substr(colon + 1);
  return url;
}

Url split_request_url(std::string_view text) {
  Url url = split_url(text);
  if (url.scheme != "http" && url.scheme != "https") {
    throw RequestError("only http and https addresses can be requested");
  }
  if (url.host.empty()) throw RequestError("the address names no host");
  if (url.port && !url.port->empty() && !port_number(*url.port)) {
    throw RequestError("the port of the address is not a number from 1 to 65535");
  }
  // One character inserted: GCC 12 takes insert(0, "/") for an overlapping
  // copy (-Wrestrict) in optimised builds.
  if (url.path.empty() || url.path.front() != '/') url.path.insert(url.path.begin(), '/');
  return url;
}

std::string normalised_host(std::string_view host) {
  if (host.starts_with('[')) {
    host.remove_prefix(1);
    host = host.substr(0, host.find(']'));
    return ascii::to_lower(host);
  }
  // Only text that is an IPv4 number as a whole is rewritten; anything else, such as "1.example",
  // goes on as a name.
  if (const auto address = ipv4_number(host)) return dotted(*address);
  return ascii::to_lower(percent_decoded(host));
}

std::optional<std::uint32_t> dotted_quad(std::string_view text) {
  std::uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (!text.starts_with('.')) return std::nullopt;
      text.remove_prefix(1);
    }
    size_t digits = 0;
    unsigned value = 0;
    // Reads up to four digits, one more than allowed, so that a part too long is noticed while
    // `value` stays small.
    while (digits < text.size() && digits < 4 && is_digit(text[digits])) {
      value = value * 10 + static_cast<unsigned>(text[digits] - '0');
      ++digits;
    }
    // A leading zero is no part of a dotted quad, as inet_pton reads it.
    if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[0] == '0')) {
      return std::nullopt;
    }
    text.remove_prefix(digits);
    // Each part pushes the earlier ones up a byte, so the first ends in the highest.
    address = address << 8 | value;
  }
  if (!text.empty()) return std::nullopt;
  return address;
}

bool ends_in_a_number(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  // Without a dot rfind gives npos, and npos + 1 wraps to 0, so the whole host is the label.
  std::string_view label = host.substr(host.rfind('.') + 1);
  if (label.empty()) return false;
  if (label.size() >= 2 && label[0] == '0' && ascii::to_lower(label[1]) == 'x') {
    label.remove_prefix(2);
    // A bare "0x" has no digits left to fail the test and counts as a number.
    for (const char c : label) {
      if (ascii::hex_value(c) < 0) return false;
    }
    return true;
  }
  for (const char c : label) {
    if (!is_digit(c)) return false;
  }
  return true;
}

std::optional<std::uint16_t> port_number(std::string_view text) {
  // Five digits at most keep `value` under 100000, so it cannot overflow. Leading zeros are
  // accepted within that length: "00080" is 80.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape that is cut off or has a wrong digit is copied as written. Decoded bytes are not
    // read again, so "%2541" gives "%41" and not "A".
    if (text[i] == '%' && i + 2 < text.size() && ascii::hex_value(text[i + 1]) >= 0 &&
        ascii::hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(ascii::hex_value(text[i + 1]) * 16 + ascii::hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string host_and_port(std::string_view host, std::string_view port) {
  // Appended, not joined with "+": GCC 12 takes the inlined joins for
  // overlapping copies (-Wrestrict) in optimised builds.
  const bool bracketed = host.find(':') != std::string_view::npos && !host.starts_with('[');
  std::string out;
  // The 3 extra bytes are for the two brackets and the colon.
  out.reserve(host.size() + port.size() + 3);
  if (bracketed) out += '[';
  out += host;
  if (bracketed) out += ']';
  out += ':';
  out += port;
  return out;
}

}  // namespace tianqi::http
