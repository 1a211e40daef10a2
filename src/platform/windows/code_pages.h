#pragma once

// The code page the system reads and writes gb18030 with. The code page of
// every other encoding is encoding/encodings.h's code_page().

#include <windows.h>

namespace tianqi::platform::windows {

// The code page the gb18030 encoding is read and written with: its own,
// 54936, which every Windows 10 has; where that is missing (Wine 8), GBK's
// 936, which reads the one- and two-byte codes, and the text codec
// (encoding/codec.h) reads and writes the four-byte ones itself.
UINT gb18030_code_page();

}  // namespace tianqi::platform::windows
