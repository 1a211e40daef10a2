#pragma once

// GB18030 as browsers read the gbk and gb18030 labels, on top of a converter
// that lacks some of their sequences.
//
// glibc's GB18030 rejects some sequences that the browsers' decoder reads: the
// single byte 0x80, which GBK pages (code page 936) use for the euro sign, and
// the four-byte codes of 18 characters that GB18030-2022 moved to two-byte
// codes (glibc decodes the two-byte codes as browsers do). Everywhere else the
// two agree, except that glibc reads FE51, FE52, FE53, FE6C, FE76 and FE91 as
// the CJK characters that browsers' private-use code points stand for; glibc's
// reading is kept there.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tianqi::encoding {

struct Gb18030Addition {
  std::string_view bytes;
  std::string_view utf8;
};

// The browsers' reading of a whole sequence that such a converter rejects,
// or null.
const Gb18030Addition* find_gb18030_addition(std::string_view sequence);

// The character of the four-byte GB18030 code that `sequence` starts with,
// as browsers read it; nullopt when it starts with no four-byte code, or one
// that stands for no character. For a converter that lacks the four-byte
// codes (Windows' GBK code page, where GB18030's is missing).
std::optional<char32_t> gb18030_four_byte_character(std::string_view sequence);

// The four-byte GB18030 code of a character that has one; empty for a
// character with a one- or two-byte code (as the additions have since
// GB18030-2022), or none.
std::string gb18030_four_byte_code(char32_t character);

// The length of the GB18030 sequence at `i`: 1 for a single byte, and for a
// lead byte that starts no well-formed sequence, which is then left to the
// converter to reject; else 2 or 4.
inline std::size_t gb18030_sequence_length(std::string_view bytes, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0;
  };
  const auto in = [](unsigned char b, unsigned char low, unsigned char high) {
    return b >= low && b <= high;
  };
  if (!in(byte(i), 0x81, 0xFE)) return 1;
  const unsigned char second = byte(i + 1);
  if (in(second, 0x40, 0x7E) || in(second, 0x80, 0xFE)) return 2;
  if (in(second, 0x30, 0x39) && in(byte(i + 2), 0x81, 0xFE) && in(byte(i + 3), 0x30, 0x39)) {
    return 4;
  }
  return 1;
}

// Decodes GB18030 as the browsers do: runs of sequences the converter reads
// alike go to `decode_run(run)`, which appends their text to `out` or returns
// false, and then so does this; the additions are appended in between.
// Splitting only at whole sequences keeps 0x80 as the trail byte of a
// two-byte code out of it.
template <class DecodeRun>
bool decode_gb18030_with_additions(std::string_view bytes, std::string& out,
                                   DecodeRun&& decode_run) {
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // ASCII, most of a page's bytes, is never one of the additions.
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = gb18030_sequence_length(bytes, i);
    // Only 0x80 alone and four-byte codes led by 0x82 or 0x84 can be additions: the common
    // case is decided without a search.
    const bool may_be_addition =
        length == 1 ? lead == 0x80 : length == 4 && (lead == 0x82 || lead == 0x84);
    if (may_be_addition) {
      if (const Gb18030Addition* addition = find_gb18030_addition(bytes.substr(i, length))) {
        if (!decode_run(bytes.substr(run_start, i - run_start))) return false;
        out += addition->utf8;
        run_start = i + length;
      }
    }
    i += length;
  }
  return decode_run(bytes.substr(run_start));
}

}  // namespace tianqi::encoding
