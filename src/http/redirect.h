#pragma once

// Following a redirect: which answers redirect, where they lead and how far.

#include <optional>
#include <string>
#include <string_view>

namespace tianqi::http {

// Every 3xx status but 304 (Not Modified) redirects, as libcurl has it.
bool is_redirect(int status);

// Whether an answer leads to another hop: a redirect status with a Location
// that holds more than white space.
bool follows(int status, std::optional<std::string_view> location);

// The address of the next hop: `location` resolved against `current` as
// RFC 3986 resolves a reference (dot segments of the reference removed), the
// query kept, the fragment dropped, and only the bytes no URL may hold
// escaped (bytes from 0x80 up too, as sent). Throws RequestError for a
// scheme other than http and https, for a target without a host or with a
// port that is not one, for a host that ends in a number but is no dotted
// quad (ends_in_a_number), and when `redirects_so_far` already reached
// max_redirects.
std::string next_hop(std::string_view current, std::string_view location, long redirects_so_far);

// RFC 3986 reference resolution, section 5.2, without the fragment.
std::string resolve_reference(std::string_view base, std::string_view reference);

}  // namespace tianqi::http
