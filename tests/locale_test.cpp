#include "platform/locale.h"

#include <gtest/gtest.h>

#include "encoding/codec.h"

namespace tianqi {
namespace {

// Whatever the system's locale, the codesets it names must be ones the codec
// converts, and they hold ASCII as ASCII (the program's fixed messages).
TEST(LocaleTest, CodesetsAreOnesTheCodecConverts) {
  platform::use_environment_locale();
  for (const platform::Codeset& codeset :
       {platform::console_codeset(), platform::config_codeset()}) {
    SCOPED_TRACE(codeset.name);
    EXPECT_FALSE(codeset.name.empty());
    EXPECT_EQ(encoding::decode_strict("opconfig.ini", codeset), "opconfig.ini");
    EXPECT_EQ(encoding::encode_lossy("Constructed URL", codeset), "Constructed URL");
  }
}

}  // namespace
}  // namespace tianqi
