/*
 * Two tables pin what replace_control_characters and diagnostic_line make of text that could drive
 * a terminal or reorder a line. Both put U+FFFD in place of a control character and keep the tab.
 * They differ at line breaks, which the first replaces one by one and the second turns into a
 * joint between lines, and at ill-formed UTF-8, which the first passes through and the second
 * replaces.
 */
#include "text/control_characters.h"

#include <gtest/gtest.h>

#include <string>

namespace tianqi {
namespace {

TEST(ReplaceControlCharacters, LeavesOnlyTabAndPrintableText) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // One mark stands for one character, not one byte: U+009B takes two bytes in UTF-8 and still
  // gives a single U+FFFD.
  const std::string r = "\uFFFD";
  // Only the control itself goes, so the rest of an escape sequence, such as "[8m", stays as
  // visible text. The NUL row passes its length because a string made from the bare literal would
  // end at the NUL. Rows stand on both sides of the range ends: U+009F is replaced and U+00A0
  // stays, U+202E is replaced and U+202F stays, U+2065 stays and U+2066 is replaced.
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
      // Bidirectional controls reorder what the line shows: "3/-2" reads "2-/3".
      {"right-to-left override", "\u202E3/-2\u202C", r + "3/-2" + r},
      {"embeddings and overrides, first and last", "\u202A\u202B\u202C\u202D\u202E",
       r + r + r + r + r},
      {"isolates, first and last", "a\u2066\u2067\u2068\u2069b", "a" + r + r + r + r + "b"},
      {"beside them: marks and separators stay", "\u200F\u2029\u202F\u2065\u206A",
       "\u200F\u2029\u202F\u2065\u206A"},
      {"a cut bidirectional control is left", "\xE2\x80", "\xE2\x80"},
      {"ill-formed bytes are not this function's business", "\xC2\x41\xC2", "\xC2\x41\xC2"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replace_control_characters(c.text), c.expected) << c.name;
  }
}

// What a diagnostic may quote from a server, a page or a file reaches the
// terminal as text it shows, on one line.
TEST(DiagnosticLine, ShowsWhatItQuotesAsText) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const std::string r = "\uFFFD";
  // A break becomes "; " unless it comes first or follows a space, so "\nmessage\n" gives
  // "message; ". The literal after \x9B is split because the "2" would otherwise be read as part
  // of the hex escape.
  const Case cases[] = {
      {"plain message", "request for http://h/ failed: timed out",
       "request for http://h/ failed: timed out"},
      {"Chinese text stays", "cannot write 天气.txt", "cannot write 天气.txt"},
      {"line breaks join the lines", "first\nsecond", "first; second"},
      {"CR LF is one break", "first\r\nsecond", "first; second"},
      {"a break after a space", "first \nsecond", "first second"},
      {"leading and trailing breaks", "\nmessage\n", "message; "},
      {"tab stays", "a\tb", "a\tb"},
      {"window title", "gzip\x1B]0;owned\x07", "gzip" + r + "]0;owned" + r},
      {"screen cleared", "x\x1B[2J", "x" + r + "[2J"},
      {"C1 CSI as a character", "x\u009B2J", "x" + r + "2J"},
      {"C1 CSI as a lone byte",
       "x\x9B"
       "2J",
       "x" + r + "2J"},
      {"DEL and NUL", std::string("a\x7F\0b", 4), "a" + r + r + "b"},
      {"bidirectional override", "\u202E1.0.0.721", r + "1.0.0.721"},
      {"bidirectional isolate", "\u2066x\u2069", r + "x" + r},
      {"ill-formed UTF-8", "caf\xE9", "caf" + r},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diagnostic_line(c.text), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tianqi
