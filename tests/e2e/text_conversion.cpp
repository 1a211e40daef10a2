/*
 * Converts a string in one pass through iconv, patching in the euro sign where the converter stops
 * at its single byte.
 */
#include "text_conversion.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace tianqi::test {

std::string converted(const std::string& bytes, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return bytes;
  // 10 input bytes get 36; output that needs more stops with E2BIG, and the input is returned.
  std::string out(bytes.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  // Code page 936 writes the euro sign as the single byte 0x80, which glibc's
  // GB18030 lacks.
  const bool euro_byte = std::string_view(from) == "GB18030";
  // After an error iconv leaves `in` at the offending byte, so the next call resumes there.
  while (iconv(cd, &in, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
    if (!euro_byte || errno != EILSEQ || static_cast<unsigned char>(*in) != 0x80 || out_left < 3) {
      iconv_close(cd);
      return bytes;
    }
    std::memcpy(out_ptr, "\xE2\x82\xAC", 3);
    out_ptr += 3;
    out_left -= 3;
    ++in;
    --in_left;
  }
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace tianqi::test
