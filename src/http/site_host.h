#pragma once

// The forecast website's host, as the "site" setting of opconfig.ini names it,
// and the address of a city's page on it.

#include <string>
#include <string_view>

namespace tianqi::http {

// Whether `text` is a host and nothing else: a host name ("forecast.example.com",
// a trailing dot allowed; labels of at most 63 characters, at most 253 in
// all), an IPv4 address as four decimals from 0 to 255 without leading zeros
// ("192.0.2.1") or an IPv6 address in brackets ("[2001:db8::1]"), with an
// optional ":port" (1 to 65535). A scheme, user information, a path, a query,
// a fragment, white space, control or non-ASCII characters, a percent escape
// and an empty text are not; nor is a name whose last label is a number but
// that is no such address ("010.0.0.1", "0x7f.1", "127.1", "4294967295"),
// which systems read as different addresses.
bool is_site_host(std::string_view text);

// The forms a host takes, for the message that refuses a value.
std::string site_host_forms();

// The address of the page with the forecast of the city `code` on `host`.
std::string page_url(std::string_view host, std::string_view code);

}  // namespace tianqi::http
