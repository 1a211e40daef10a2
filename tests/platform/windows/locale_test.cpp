#include "platform/locale.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "config/config_encoding.h"
#include "encoding/codec.h"

namespace tianqi::platform {
namespace {

// "opconfig.ini" is read in the ANSI code page, whichever it is; the message
// about it says which.
TEST(LocaleTest, ConfigurationIsReadInTheAnsiCodePage) {
  const UINT ansi = GetACP();
  const Codeset codeset = config_codeset();
  const std::string origin = codeset_origin_words(config_codeset_origin());
  EXPECT_EQ(origin, "the ANSI code page " + std::to_string(ansi) + " of this system");
  if (ansi == CP_UTF8 || IsDBCSLeadByteEx(ansi, 0xC4)) {
    GTEST_SKIP() << "code page " << ansi << " has no single-byte character 0xC4";
  }
  // The codec reads a byte of the upper half as the system itself does.
  const char byte[] = "\xC4";
  wchar_t wide[4] = {};
  const int length = MultiByteToWideChar(ansi, 0, byte, 1, wide, 4);
  ASSERT_GT(length, 0);
  char utf8[16] = {};
  const int utf8_length =
      WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8, sizeof utf8, nullptr, nullptr);
  EXPECT_EQ(encoding::decode_lossy(byte, codeset), std::string(utf8, utf8_length)) << codeset.name;
}

}  // namespace
}  // namespace tianqi::platform
