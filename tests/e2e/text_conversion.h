#pragma once

// Converting text between encodings, for what a Windows program reads and
// writes in its code page.

#include <string>

namespace tianqi::test {

// `bytes` converted with iconv from encoding `from` to `to`; unchanged when
// they do not convert, so that a comparison shows them.
std::string converted(const std::string& bytes, const char* to, const char* from);

}  // namespace tianqi::test
