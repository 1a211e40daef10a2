#pragma once

// The byte-order marks that start text and name its Unicode encoding.

#include <cstddef>
#include <optional>
#include <string_view>

#include "encoding/encodings.h"

namespace tianqi::encoding {

struct ByteOrderMark {
  Encoding encoding;
  std::string_view bytes;
};

inline constexpr ByteOrderMark kByteOrderMarks[] = {
    {Encoding::utf_8, "\xEF\xBB\xBF"},
    {Encoding::utf_16le, "\xFF\xFE"},
    {Encoding::utf_16be, "\xFE\xFF"},
};

// The mark `bytes` start with, if any.
constexpr std::optional<ByteOrderMark> byte_order_mark(std::string_view bytes) {
  for (const ByteOrderMark& mark : kByteOrderMarks) {
    if (bytes.starts_with(mark.bytes)) return mark;
  }
  return std::nullopt;
}

// U+FEFF as UTF-8 writes it: the UTF-8 mark, or that character decoded from
// a mark of another encoding.
inline constexpr std::string_view kUtf8ByteOrderMark = kByteOrderMarks[0].bytes;

}  // namespace tianqi::encoding
