#pragma once

// The Windows code pages behind encoding names.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace tianqi::windows {

// UTF-16 has no code page that MultiByteToWideChar reads; these stand for it.
inline constexpr UINT utf16le_code_page = 1200;
inline constexpr UINT utf16be_code_page = 1201;

// The code page of a WHATWG encoding name ("gbk" -> 936) or of a name made by
// code_page_name ("cp437" -> 437, "utf-8" -> 65001); nullopt for other names.
std::optional<UINT> code_page_for(std::string_view name);

// The name the text codec knows a code page by: its WHATWG name where it has
// one ("gbk" for 936), else "cp" and its number.
std::string code_page_name(UINT code_page);

}  // namespace tianqi::windows
