#pragma once

// The Windows code pages behind encoding names.

#include <windows.h>

#include <optional>
#include <string>

#include "encoding/encodings.h"

namespace tianqi::platform::windows {

// UTF-16 has no code page that MultiByteToWideChar reads; these stand for it.
inline constexpr UINT utf16le_code_page = 1200;
inline constexpr UINT utf16be_code_page = 1201;

// The code page of a page encoding (gbk -> 936).
UINT code_page(encoding::Encoding encoding);

// The code page the gb18030 encoding is read and written with: its own,
// 54936, which every Windows 10 has; where that is missing (Wine 8), GBK's
// 936, which reads the one- and two-byte codes, and the text codec
// (encoding/codec.h) reads and writes the four-byte ones itself.
UINT gb18030_code_page();

// The page encoding a code page reads, where there is one (936 -> gbk).
std::optional<encoding::Encoding> encoding_for_code_page(UINT code_page);

// A code page's name in messages: its WHATWG name where it has one ("gbk"
// for 936), else "cp" and its number.
std::string code_page_name(UINT code_page);

}  // namespace tianqi::platform::windows
