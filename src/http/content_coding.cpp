#include "http/content_coding.h"

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "ascii.h"
#include "http/http.h"

namespace tianqi::http {
namespace {

std::string too_large() {
  return "the response is larger than " + std::to_string(max_body_bytes >> 20) + " MiB";
}

// Undoes one content coding with zlib; `window_bits` picks the wrapper.
// nullopt when the data is not of that form.
std::optional<std::string> inflate_body(std::string_view in, int window_bits) {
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
    if (out.size() > max_body_bytes) throw RequestError(too_large());
    if (result == Z_STREAM_END) return out;
    if (result != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0)) return std::nullopt;
  }
}

std::vector<std::string> codings_of(std::string_view header) {
  std::vector<std::string> codings;
  while (!header.empty()) {
    const size_t comma = header.find(',');
    const std::string_view item = ascii::trim(header.substr(0, comma));
    if (!item.empty()) codings.push_back(ascii::to_lower(item));
    header.remove_prefix(comma == std::string_view::npos ? header.size() : comma + 1);
  }
  return codings;
}

}  // namespace

std::string decode_content(std::string body, std::string_view content_encoding) {
  std::vector<std::string> codings = codings_of(content_encoding);
  std::reverse(codings.begin(), codings.end());  // the last one applied comes off first
  for (const std::string& coding : codings) {
    if (coding == "identity") continue;
    std::optional<std::string> decoded;
    if (coding == "gzip" || coding == "x-gzip") {
      decoded = inflate_body(body, 16 + MAX_WBITS);
    } else if (coding == "deflate") {
      // Meant as zlib data, sent raw by some servers.
      decoded = inflate_body(body, MAX_WBITS);
      if (!decoded) decoded = inflate_body(body, -MAX_WBITS);
    } else {
      throw RequestError("unsupported content encoding \"" + coding + "\"");
    }
    if (!decoded) throw RequestError("the " + coding + " body is damaged");
    body = std::move(*decoded);
  }
  return body;
}

}  // namespace tianqi::http
