// The four-byte GB18030 codes as written here, against glibc's GB18030
// converter: both ways, for every code below U+10000 and a sample above it.

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <optional>
#include <string>

#include "encoding/gb18030_additions.h"
#include "text/utf8.h"

namespace tianqi::encoding {
namespace {

// The whole of `from` converted, or nullopt where iconv rejects any of it.
std::optional<std::string> iconv_convert(const char* to, const char* from, std::string_view in) {
  const iconv_t handle = iconv_open(to, from);
  if (handle == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  char buffer[16];
  char* in_ptr = const_cast<char*>(in.data());
  std::size_t in_left = in.size();
  char* out_ptr = buffer;
  std::size_t out_left = sizeof buffer;
  const std::size_t result = iconv(handle, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(handle);
  if (result == static_cast<std::size_t>(-1) || in_left != 0) return std::nullopt;
  return std::string(buffer, out_ptr);
}

// The four bytes of code number `code`, counted from 81 30 81 30.
std::string code_bytes(std::uint32_t code) {
  std::string bytes(4, '\0');
  bytes[3] = static_cast<char>(0x30 + code % 10);
  bytes[2] = static_cast<char>(0x81 + code / 10 % 126);
  bytes[1] = static_cast<char>(0x30 + code / 1260 % 10);
  bytes[0] = static_cast<char>(0x81 + code / 12600);
  return bytes;
}

TEST(Gb18030IconvTest, FourByteCodesReadAsGlibcReadsThem) {
  // glibc rejects the four-byte codes of the characters GB18030-2022 moved to
  // two-byte codes; browsers read them, and so does the list of additions.
  std::size_t compared = 0;
  const auto compare = [&](std::uint32_t code) {
    const std::string bytes = code_bytes(code);
    std::optional<std::string> expected = iconv_convert("UTF-8", "GB18030", bytes);
    if (!expected) {
      if (const Gb18030Addition* addition = find_gb18030_addition(bytes)) {
        expected = std::string(addition->utf8);
      }
    }
    const std::optional<char32_t> character = gb18030_four_byte_character(bytes);
    std::optional<std::string> read;
    if (character) append_utf8(*character, read.emplace());
    EXPECT_EQ(read, expected) << "code " << code << " " << testing::PrintToString(bytes);
    ++compared;
  };
  // Below U+10000, then the gap to 90 30 81 30, then a sample of the rest to U+10FFFF and past it.
  for (std::uint32_t code = 0; code < 39420 + 20; ++code) compare(code);
  for (std::uint32_t code = 188980; code < 1237600; code += 97) compare(code);
  compare(1237575);
  compare(1237576);
  EXPECT_GT(compared, 50000u);
}

TEST(Gb18030IconvTest, CharactersWriteAsGlibcWritesThem) {
  // Every character below U+10000 but the surrogates, and a sample above: the
  // four-byte code glibc writes, or none where it writes a shorter one or none.
  const auto compare = [](char32_t character) {
    std::string utf8;
    append_utf8(character, utf8);
    // glibc writes none for the private-use characters that GB18030-2022 replaced.
    const std::optional<std::string> written = iconv_convert("GB18030", "UTF-8", utf8);
    const std::string four_byte = written && written->size() == 4 ? *written : "";
    EXPECT_EQ(gb18030_four_byte_code(character), four_byte)
        << "U+" << std::hex << static_cast<unsigned long>(character);
  };
  for (char32_t character = 0x80; character < 0x10000; ++character) {
    if (character < 0xD800 || character > 0xDFFF) compare(character);
  }
  for (char32_t character = 0x10000; character <= 0x10FFFF; character += 101) compare(character);
}

}  // namespace
}  // namespace tianqi::encoding
