#pragma once

// Undoing the content codings a response names (gzip, deflate), within the
// body cap. Both transports hand over the body as it came.

#include <string>
#include <string_view>

namespace tianqi::http {

// `body` with the codings of `content_encoding` (the header's value, in the
// order they were applied) removed. Throws RequestError for a coding other
// than gzip, x-gzip, deflate (zlib or raw) and identity, for more than
// max_content_codings of them, for a damaged body
// (a stream cut short, or bytes after it other than further gzip members),
// and for a decoded body over max_body_bytes.
std::string decode_content(std::string body, std::string_view content_encoding);

}  // namespace tianqi::http
