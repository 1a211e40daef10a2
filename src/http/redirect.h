#pragma once

// Following a redirect: which answers redirect, where they lead and how far.

#include <string>
#include <string_view>

namespace tianqi::http {

// 301, 302, 303, 307 and 308 with a Location header lead to another hop.
bool is_redirect(int status);

// The address of the next hop: `location` resolved against `current` as
// RFC 3986 resolves a reference (dot segments of the reference removed), the
// query kept, the fragment dropped, and only the bytes no URL may hold
// escaped. Throws RequestError for a scheme other than http and https, and
// when `redirects_so_far` already reached max_redirects.
std::string next_hop(std::string_view current, std::string_view location, long redirects_so_far);

// RFC 3986 reference resolution, section 5.2, without the fragment.
std::string resolve_reference(std::string_view base, std::string_view reference);

}  // namespace tianqi::http
