#include "http/content_coding.h"

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "http/http.h"
#include "text/ascii.h"
#include "text/comma_list.h"

namespace tianqi::http {
namespace {

// Undoes one content coding with zlib; `window_bits` picks the wrapper.
// The stream must end, and nothing may follow it but, for gzip, further
// members, decoded in turn as gunzip does. nullopt when the data is not of
// that form.
std::optional<std::string> inflate_body(std::string_view in, int window_bits, bool members) {
  z_stream stream{};
  if (inflateInit2(&stream, window_bits) != Z_OK) throw RequestError("cannot start zlib");
  struct End {
    z_stream* stream;
    ~End() { inflateEnd(stream); }
  } end{&stream};
  std::string out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  char buffer[65536];
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    const int result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (out.size() > max_body_bytes) throw RequestError(body_too_large());
    if (result == Z_STREAM_END) {
      if (stream.avail_in == 0) return out;
      if (!members || inflateReset(&stream) != Z_OK) return std::nullopt;
      continue;
    }
    if (result != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0)) return std::nullopt;
  }
}

// The codings of the header's value, in lower case; empty items are skipped.
std::vector<std::string> codings_of(std::string_view header) {
  std::vector<std::string> codings;
  for (const std::string_view item : text::comma_list_items(header)) {
    if (!item.empty()) codings.push_back(ascii::to_lower(item));
  }
  return codings;
}

}  // namespace

std::string decode_content(std::string body, std::string_view content_encoding) {
  std::vector<std::string> codings = codings_of(content_encoding);
  if (codings.size() > max_content_codings) throw RequestError(too_many_codings());
  std::reverse(codings.begin(), codings.end());  // the last one applied comes off first
  for (const std::string& coding : codings) {
    if (coding == "identity") continue;
    const bool gzip = coding == "gzip" || coding == "x-gzip";
    if (!gzip && coding != "deflate") {
      throw RequestError("unsupported content encoding " +
                         text::quoted_or(coding, "(a value not shown)") +
                         ": only gzip and deflate are asked for");
    }
    // An empty body (as a redirect or an error may have) has nothing to undo.
    if (body.empty()) continue;
    std::optional<std::string> decoded;
    if (gzip) {
      decoded = inflate_body(body, 16 + MAX_WBITS, true);
    } else {
      // Meant as zlib data, sent raw by some servers.
      decoded = inflate_body(body, MAX_WBITS, false);
      if (!decoded) decoded = inflate_body(body, -MAX_WBITS, false);
    }
    if (!decoded) throw RequestError("the " + coding + " body is damaged");
    body = std::move(*decoded);
  }
  return body;
}

}  // namespace tianqi::http
