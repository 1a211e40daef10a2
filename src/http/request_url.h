#pragma once

// How the program's address, and a redirect's target, are sent: the bytes
// that may not stand as written are percent-encoded.

#include <string>
#include <string_view>

namespace tianqi::http {

// Percent-encodes every byte that could change the structure of the request
// (controls, space, non-ASCII, '?', '#', a '%' that starts no valid escape,
// and the other characters a URL may not hold), so that the address stays
// one path. Everything else is kept: dot segments ("../") too, and the
// request is for that path, as the program printed it.
std::string encode_request_url(std::string_view url);

// Percent-encodes only the bytes no URL may hold (controls, space, DEL and
// non-ASCII), as libcurl sends a redirect's target: its query stays a query,
// where a space becomes '+'.
std::string escape_disallowed(std::string_view url);

}  // namespace tianqi::http
