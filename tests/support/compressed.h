#pragma once

// Bodies compressed as a site sends them, for the tests of content coding.

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace tianqi::test {

// The wrappers zlib writes, picked by `window_bits` as for inflate.
inline constexpr int kGzip = 16 + MAX_WBITS;
inline constexpr int kZlib = MAX_WBITS;
inline constexpr int kRawDeflate = -MAX_WBITS;

// `data` compressed whole in the wrapper `window_bits` picks.
inline std::string compressed(const std::string& data, int window_bits) {
  z_stream stream{};
  if (deflateInit2(&stream, 1, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

inline std::string gzipped(const std::string& data) { return compressed(data, kGzip); }

}  // namespace tianqi::test
