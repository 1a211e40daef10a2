#include "platform/locale.h"

#include <gtest/gtest.h>

#include "platform/text_codec.h"

namespace tianqi {
namespace {

// Whatever the system's locale, the codesets it names must be ones the codec
// converts, and they hold ASCII as ASCII (the program's fixed messages).
TEST(LocaleTest, CodesetsAreOnesTheCodecConverts) {
  locale::use_environment_locale();
  for (const std::string& codeset : {locale::console_codeset(), locale::config_codeset()}) {
    SCOPED_TRACE(codeset);
    EXPECT_FALSE(codeset.empty());
    EXPECT_EQ(text_codec::decode_strict("opconfig.ini", codeset), "opconfig.ini");
    EXPECT_EQ(text_codec::encode_lossy("Constructed URL", codeset), "Constructed URL");
  }
}

}  // namespace
}  // namespace tianqi
