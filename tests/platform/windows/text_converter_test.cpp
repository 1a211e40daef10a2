// Windows' converters for the gb18030 group: GB18030's own code page where
// the system has it, else GBK's with the four-byte codes read by the codec.

#include <gtest/gtest.h>
#include <windows.h>

#include <iostream>
#include <string>

#include "encoding/codec.h"
#include "platform/windows/code_pages.h"

namespace tianqi::platform {
namespace {

TEST(WindowsTextConverterTest, Gb18030GroupReadsFourByteCodesOnEitherPath) {
  const bool has_gb18030 = IsValidCodePage(encoding::code_page(encoding::Encoding::gb18030));
  const UINT taken = windows::gb18030_code_page();
  const std::string path = has_gb18030 ? "GB18030's code page 54936"
                                       : "GBK's code page 936, the codec reading four-byte codes";
  std::cout << "gb18030 is read with " << path << " (code page " << taken << ")\n";
  RecordProperty("gb18030_code_page", static_cast<int>(taken));
  EXPECT_EQ(taken, has_gb18030 ? encoding::code_page(encoding::Encoding::gb18030)
                               : encoding::code_page(encoding::Encoding::gbk));

  // 晴, then ☀, 𠀀 and 㐀, which only four-byte codes hold.
  const std::string bytes = "\xC7\xE7\x81\x37\xA2\x37\x95\x32\x82\x36\x81\x39\xEE\x39";
  for (const encoding::Encoding label : {encoding::Encoding::gbk, encoding::Encoding::gb18030}) {
    EXPECT_EQ(encoding::decode_strict(bytes, label), "晴☀𠀀㐀") << name(label) << " via " << path;
  }
  EXPECT_EQ(encoding::encode_lossy("晴☀𠀀㐀", encoding::Encoding::gb18030), bytes) << path;
}

}  // namespace
}  // namespace tianqi::platform
