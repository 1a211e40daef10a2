/*
 * Converts between the four-byte GB18030 codes and Unicode characters in both directions, and
 * looks up the few sequences a converter may reject. A four-byte code is first turned into a
 * linear number; a binary search in a table of ranges, or plain arithmetic above U+FFFF, then
 * gives the character, and encoding runs the same steps backwards. The additions table serves two
 * ends: decoding takes its text from it, while encoding refuses a four-byte code to the characters
 * in it. All tables are constant, so calls share no changing state and need no order.
 */
#include "encoding/gb18030_additions.h"

#include <algorithm>
#include <cstdint>

#include "text/utf8.h"

namespace tianqi::encoding {
namespace {

// The decoding loop in the header searches here only for a lone 0x80 and for four-byte codes led
// by 0x82 or 0x84, so a row of another shape would need that test widened too. Each view ends at
// the literal's first NUL, which rules out sequences holding a zero byte.
constexpr Gb18030Addition kGb18030Additions[] = {
    {"\x80", "\u20AC"},
    {"\x82\x35\x90\x37", "\u9FB4"},
    {"\x82\x35\x90\x38", "\u9FB5"},
    {"\x82\x35\x90\x39", "\u9FB6"},
    {"\x82\x35\x91\x30", "\u9FB7"},
    {"\x82\x35\x91\x31", "\u9FB8"},
    {"\x82\x35\x91\x32", "\u9FB9"},
    {"\x82\x35\x91\x33", "\u9FBA"},
    {"\x82\x35\x91\x34", "\u9FBB"},
    {"\x84\x31\x82\x36", "\uFE10"},
    {"\x84\x31\x82\x37", "\uFE11"},
    {"\x84\x31\x82\x38", "\uFE12"},
    {"\x84\x31\x82\x39", "\uFE13"},
    {"\x84\x31\x83\x30", "\uFE14"},
    {"\x84\x31\x83\x31", "\uFE15"},
    {"\x84\x31\x83\x32", "\uFE16"},
    {"\x84\x31\x83\x33", "\uFE17"},
    {"\x84\x31\x83\x34", "\uFE18"},
    {"\x84\x31\x83\x35", "\uFE19"},
};

// The four-byte codes, numbered from 81 30 81 30, and the characters they
// stand for: from each row's code on, consecutive codes stand for consecutive
// characters, up to the next row's. These are the ranges of the WHATWG
// Encoding Standard (index-gb18030-ranges, public domain); the characters
// between them have one- or two-byte codes.
struct FourByteRange {
  std::uint32_t code;
  char32_t character;
};
// A row's length is implied by the next row's code: the first covers codes 0 to 35, U+0080 to
// U+00A3. U+00A4 would come out as 36, which belongs to U+00A5, so it lies in a gap.
constexpr FourByteRange kBmpRanges[] = {
    {0, 0x0080},     {36, 0x00A5},    {38, 0x00A9},    {45, 0x00B2},    {50, 0x00B8},
    {81, 0x00D8},    {89, 0x00E2},    {95, 0x00EB},    {96, 0x00EE},    {100, 0x00F4},
    {103, 0x00F8},   {104, 0x00FB},   {105, 0x00FD},   {109, 0x0102},   {126, 0x0114},
    {133, 0x011C},   {148, 0x012C},   {172, 0x0145},   {175, 0x0149},   {179, 0x014E},
    {208, 0x016C},   {306, 0x01CF},   {307, 0x01D1},   {308, 0x01D3},   {309, 0x01D5},
    {310, 0x01D7},   {311, 0x01D9},   {312, 0x01DB},   {313, 0x01DD},   {341, 0x01FA},
    {428, 0x0252},   {443, 0x0262},   {544, 0x02C8},   {545, 0x02CC},   {558, 0x02DA},
    {741, 0x03A2},   {742, 0x03AA},   {749, 0x03C2},   {750, 0x03CA},   {805, 0x0402},
    {819, 0x0450},   {820, 0x0452},   {7922, 0x2011},  {7924, 0x2017},  {7925, 0x201A},
    {7927, 0x201E},  {7934, 0x2027},  {7943, 0x2031},  {7944, 0x2034},  {7945, 0x2036},
    {7950, 0x203C},  {8062, 0x20AD},  {8148, 0x2104},  {8149, 0x2106},  {8152, 0x210A},
    {8164, 0x2117},  {8174, 0x2122},  {8236, 0x216C},  {8240, 0x217A},  {8262, 0x2194},
    {8264, 0x219A},  {8374, 0x2209},  {8380, 0x2210},  {8381, 0x2212},  {8384, 0x2216},
    {8388, 0x221B},  {8390, 0x2221},  {8392, 0x2224},  {8393, 0x2226},  {8394, 0x222C},
    {8396, 0x222F},  {8401, 0x2238},  {8406, 0x223E},  {8416, 0x2249},  {8419, 0x224D},
    {8424, 0x2253},  {8437, 0x2262},  {8439, 0x2268},  {8445, 0x2270},  {8482, 0x2296},
    {8485, 0x229A},  {8496, 0x22A6},  {8521, 0x22C0},  {8603, 0x2313},  {8936, 0x246A},
    {8946, 0x249C},  {9046, 0x254C},  {9050, 0x2574},  {9063, 0x2590},  {9066, 0x2596},
    {9076, 0x25A2},  {9092, 0x25B4},  {9100, 0x25BE},  {9108, 0x25C8},  {9111, 0x25CC},
    {9113, 0x25D0},  {9131, 0x25E6},  {9162, 0x2607},  {9164, 0x260A},  {9218, 0x2641},
    {9219, 0x2643},  {11329, 0x2E82}, {11331, 0x2E85}, {11334, 0x2E89}, {11336, 0x2E8D},
    {11346, 0x2E98}, {11361, 0x2EA8}, {11363, 0x2EAB}, {11366, 0x2EAF}, {11370, 0x2EB4},
    {11372, 0x2EB8}, {11375, 0x2EBC}, {11389, 0x2ECB}, {11682, 0x2FFC}, {11686, 0x3004},
    {11687, 0x3018}, {11692, 0x301F}, {11694, 0x302A}, {11714, 0x303F}, {11716, 0x3094},
    {11723, 0x309F}, {11725, 0x30F7}, {11730, 0x30FF}, {11736, 0x312A}, {11982, 0x322A},
    {11989, 0x3232}, {12102, 0x32A4}, {12336, 0x3390}, {12348, 0x339F}, {12350, 0x33A2},
    {12384, 0x33C5}, {12393, 0x33CF}, {12395, 0x33D3}, {12397, 0x33D6}, {12510, 0x3448},
    {12553, 0x3474}, {12851, 0x359F}, {12962, 0x360F}, {12973, 0x361B}, {13738, 0x3919},
    {13823, 0x396F}, {13919, 0x39D1}, {13933, 0x39E0}, {14080, 0x3A74}, {14298, 0x3B4F},
    {14585, 0x3C6F}, {14698, 0x3CE1}, {15583, 0x4057}, {15847, 0x4160}, {16318, 0x4338},
    {16434, 0x43AD}, {16438, 0x43B2}, {16481, 0x43DE}, {16729, 0x44D7}, {17102, 0x464D},
    {17122, 0x4662}, {17315, 0x4724}, {17320, 0x472A}, {17402, 0x477D}, {17418, 0x478E},
    {17859, 0x4948}, {17909, 0x497B}, {17911, 0x497E}, {17915, 0x4984}, {17916, 0x4987},
    {17936, 0x499C}, {17939, 0x49A0}, {17961, 0x49B8}, {18664, 0x4C78}, {18703, 0x4CA4},
    {18814, 0x4D1A}, {18962, 0x4DAF}, {19043, 0x9FA6}, {33469, 0xE76C}, {33470, 0xE7C8},
    {33471, 0xE7E7}, {33484, 0xE815}, {33485, 0xE819}, {33490, 0xE81F}, {33497, 0xE827},
    {33501, 0xE82D}, {33505, 0xE833}, {33513, 0xE83C}, {33520, 0xE844}, {33536, 0xE856},
    {33550, 0xE865}, {37845, 0xF92D}, {37921, 0xF97A}, {37948, 0xF996}, {38029, 0xF9E8},
    {38038, 0xF9F2}, {38064, 0xFA10}, {38065, 0xFA12}, {38066, 0xFA15}, {38069, 0xFA19},
    {38075, 0xFA22}, {38076, 0xFA25}, {38078, 0xFA2A}, {39108, 0xFE32}, {39109, 0xFE45},
    {39113, 0xFE53}, {39114, 0xFE58}, {39115, 0xFE67}, {39116, 0xFE6C}, {39265, 0xFF5F},
    {39394, 0xFFE6},
};
// The last row starts at 39394 for U+FFE6, and 25 further on is U+FFFF.
constexpr std::uint32_t kLastBmpCode = 39419;
// Above the Basic Multilingual Plane, the codes from 90 30 81 30 stand for
// U+10000 to U+10FFFF in order.
constexpr std::uint32_t kFirstSupplementaryCode = 189000;
// 189000 + 0xFFFFF, the code of U+10FFFF.
constexpr std::uint32_t kLastSupplementaryCode = 1237575;
// The one code that stands outside the ranges (GB18030-2005 swapped it with A8 BC).
constexpr std::uint32_t kSwappedCode = 7457;
constexpr char32_t kSwappedCharacter = 0xE7C7;

// Both columns must rise strictly because decoding searches by code and encoding by character in
// the same table.
constexpr bool ranges_ascend() {
  for (std::size_t i = 1; i < std::size(kBmpRanges); ++i) {
    if (kBmpRanges[i].code <= kBmpRanges[i - 1].code ||
        kBmpRanges[i].character <= kBmpRanges[i - 1].character) {
      return false;
    }
  }
  // Starting at code 0 ensures that the search in decoding always has a row before its result.
  return kBmpRanges[0].code == 0;
}
static_assert(ranges_ascend(), "the four-byte ranges must ascend in code and character");

// Code and character of range i's end: one past its last.
std::uint32_t range_end(std::size_t i) {
  return i + 1 < std::size(kBmpRanges) ? kBmpRanges[i + 1].code : kLastBmpCode + 1;
}

}  // namespace

std::optional<char32_t> gb18030_four_byte_character(std::string_view sequence) {
  // Ensures four bytes are present and each is in its range, so the subtractions below cannot
  // wrap. Bytes after the fourth are ignored.
  if (gb18030_sequence_length(sequence, 0) != 4) return std::nullopt;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(sequence[k]); };
  // The second and fourth bytes have 10 values and the third 126, hence the weights 10, 1260 and
  // 12600. 81 30 84 36 gives 3 * 10 + 6 = 36.
  const std::uint32_t code = (byte(0) - 0x81u) * 12600 + (byte(1) - 0x30u) * 1260 +
                             (byte(2) - 0x81u) * 10 + (byte(3) - 0x30u);
  if (code >= kFirstSupplementaryCode && code <= kLastSupplementaryCode) {
    return 0x10000 + (code - kFirstSupplementaryCode);
  }
  // Rejects the unassigned codes from 39420 to 188999 and those beyond U+10FFFF.
  if (code > kLastBmpCode) return std::nullopt;
  // Must precede the search, which would read 7457 as U+1E3F from the row at 820.
  if (code == kSwappedCode) return kSwappedCharacter;
  // Finds the first row beyond the code; the one before it holds the code. For 40 that is the row
  // at 38, giving U+00A9 + 2 = U+00AB.
  const auto after =
      std::upper_bound(std::begin(kBmpRanges), std::end(kBmpRanges), code,
                       [](std::uint32_t c, const FourByteRange& range) { return c < range.code; });
  const FourByteRange& range = *(after - 1);
  return range.character + (code - range.code);
}

std::string gb18030_four_byte_code(char32_t character) {
  std::uint32_t code = 0;
  if (character >= 0x10000 && character <= 0x10FFFF) {
    code = kFirstSupplementaryCode + (character - 0x10000);
  } else if (character == kSwappedCharacter) {
    code = kSwappedCode;
  } else {
    // Surrogates and values above U+10FFFF also come here, and the range check below turns them
    // away: U+D800 computes to 33469, exactly its row's end.
    const auto after = std::upper_bound(
        std::begin(kBmpRanges), std::end(kBmpRanges), character,
        [](char32_t c, const FourByteRange& range) { return c < range.character; });
    // Only ASCII sorts before the first row.
    if (after == std::begin(kBmpRanges)) return {};
    const std::size_t i = static_cast<std::size_t>(after - std::begin(kBmpRanges)) - 1;
    code = kBmpRanges[i].code + (character - kBmpRanges[i].character);
    // Past the range's end, the character has a shorter code; so has the swapped code's own.
    if (code >= range_end(i) || code == kSwappedCode) return {};
    // GB18030-2022 gave the additions' characters two-byte codes.
    std::string utf8;
    append_utf8(character, utf8);
    // These characters lie inside the ranges, so the check above lets them through: U+9FB4
    // computes to 19057, in the row at 19043. Decoding still accepts their four-byte codes, so the
    // two directions are not exact inverses here.
    for (const Gb18030Addition& addition : kGb18030Additions) {
      if (addition.utf8 == utf8) return {};
    }
  }
  std::string bytes(4, '\0');
  // Peels off the digits from the last byte to the first, undoing the weights used in decoding: 36
  // leaves 6, then 3, then zeros, which makes 81 30 84 36.
  bytes[3] = static_cast<char>(0x30 + code % 10);
  code /= 10;
  bytes[2] = static_cast<char>(0x81 + code % 126);
  code /= 126;
  bytes[1] = static_cast<char>(0x30 + code % 10);
  // Needs no remainder: even the largest code, 1237575, leaves 98 here, a lead byte of 0xE3.
  bytes[0] = static_cast<char>(0x81 + code / 10);
  return bytes;
}

// Matches the whole sequence, length included, so the caller must cut it out first. The result
// points into the constant table and stays valid for the whole run.
const Gb18030Addition* find_gb18030_addition(std::string_view sequence) {
  for (const Gb18030Addition& addition : kGb18030Additions) {
    if (addition.bytes == sequence) return &addition;
  }
  return nullptr;
}

}  // namespace tianqi::encoding
