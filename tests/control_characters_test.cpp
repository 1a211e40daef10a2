/*
 * Checks by table that replace_control_characters turns a control character other than tab into
 * one U+FFFD and returns other text unchanged.
 */
#include "control_characters.h"

#include <gtest/gtest.h>

#include <string>

namespace tianqi {
namespace {

TEST(ReplaceControlCharacters, LeavesOnlyTabAndPrintableText) {
  struct Case {
    const char* name;
    // A std::string can hold the NUL row's three bytes; built from the bare literal it would end
    // after "a".
    std::string text;
    std::string expected;
  };
  const std::string r = "\uFFFD";
  // A C1 control is two bytes in UTF-8 but expects one replacement: U+009B is C2 9B. U+00A0 is C2
  // A0, so the lead byte alone does not decide.
  const Case cases[] = {
      {"plain text", "16日（今天） 多云", "16日（今天） 多云"},
      {"tab stays", "晴\t阴", "晴\t阴"},
      {"NUL", std::string("a\0b", 3), "a" + r + "b"},
      {"SOH, BEL, BS", "\x01\x07\x08", r + r + r},
      {"line breaks that were not folded", "\n\r\v\f", r + r + r + r},
      {"escape sequence hides text", "\x1B[8mx", r + "[8mx"},
      {"window title", "\x1B]0;owned\x07", r + "]0;owned" + r},
      {"clipboard write", "\x1B]52;c;ZXZpbA==\x07", r + "]52;c;ZXZpbA==" + r},
      {"information separators", "\x1C\x1F", r + r},
      {"DEL", "a\x7F", "a" + r},
      {"C1 controls, first and last", "\u0080\u009B\u009F", r + r + r},
      {"next line", "a\u0085b", "a" + r + "b"},
      {"after C1: no-break space and Latin-1 letters", "\u00A0\u00E9", "\u00A0\u00E9"},
      {"single right angle quote (was &#x9b;)", "\u203A", "\u203A"},
      {"ill-formed bytes are not this function's business", "\xC2\x41\xC2", "\xC2\x41\xC2"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replace_control_characters(c.text), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tianqi
