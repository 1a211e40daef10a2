/*
 * These tests fix two ways to put text into a message: quoted adds double quotes and nothing else,
 * while quoted_or does so only for short printable ASCII and otherwise gives the caller's
 * fallback. shown_as_sent tells which of the two applies, so the same rows check both.
 */
#include "text/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tianqi::text {
namespace {

TEST(Quoted, PutsTheTextAsItIsBetweenDoubleQuotes) {
  EXPECT_EQ(quoted("code = 上海"), "\"code = 上海\"");
  EXPECT_EQ(quoted(""), "\"\"");
  // Quotes inside are not escaped, so the result cannot be split again at its quotes.
  EXPECT_EQ(quoted("say \"hi\""), "\"say \"hi\"\"");
}

struct ShownCase {
  std::string name;
  std::string value;
  std::string expected;  // quoted_or(value, "(a stand-in)")
};

TEST(QuotedOr, ShowsOnlyShortPrintableAscii) {
  // One byte over the limit of 64.
  const std::string long_value(65, 'x');
  const ShownCase cases[] = {
      {"a reason phrase", "Not Found", "\"Not Found\""},
      {"a coding", "br", "\"br\""},
      {"space and tilde, the ends of printable ASCII", " ~", "\" ~\""},
      {"64 bytes, the most shown", std::string(64, 'x'), "\"" + std::string(64, 'x') + "\""},
      {"65 bytes", long_value, "(a stand-in)"},
      {"empty", "", "(a stand-in)"},
      {"an escape that drives a terminal", "\x1b[2J", "(a stand-in)"},
      {"a line break", "a\r\nb", "(a stand-in)"},
      {"DEL", "a\x7f", "(a stand-in)"},
      {"UTF-8", "未找到", "(a stand-in)"},
  };
  for (const ShownCase& c : cases) {
    EXPECT_EQ(quoted_or(c.value, "(a stand-in)"), c.expected) << c.name;
    // A shown value has quotes around it, so it can never equal the fallback.
    EXPECT_EQ(shown_as_sent(c.value), c.expected != "(a stand-in)") << c.name;
  }
}

}  // namespace
}  // namespace tianqi::text
