#include "html/entities.h"

#include <gtest/gtest.h>

#include <string>

#include "text/utf8.h"

namespace tianqi::html {
namespace {

struct ReferenceCase {
  const char* input;
  const char* text;       // decoded in text
  const char* attribute;  // decoded in an attribute value
};

class ReferenceDecoding : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceDecoding, DecodesAsBrowsersDo) {
  const ReferenceCase& c = GetParam();
  std::string text;
  append_decoded(c.input, ReferenceContext::text, text);
  EXPECT_EQ(text, c.text) << "in text: " << c.input;
  std::string attribute;
  append_decoded(c.input, ReferenceContext::attribute, attribute);
  EXPECT_EQ(attribute, c.attribute) << "in an attribute: " << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Named, ReferenceDecoding,
    ::testing::Values(
        ReferenceCase{"a &amp; b", "a & b", "a & b"},
        ReferenceCase{"&lt;3级&gt;", "<3级>", "<3级>"},
        ReferenceCase{"&nbsp;|&middot;|&copy;", "\u00A0|\u00B7|\u00A9", "\u00A0|\u00B7|\u00A9"},
        // Legacy names work without ";", the longest one winning.
        ReferenceCase{"&amp &lt&gt", "& <>", "& <>"},
        ReferenceCase{"&copy2026", "\u00A92026", "&copy2026"},
        ReferenceCase{"&notin; &notit; &not", "\u2209 \u00ACit; \u00AC", "\u2209 &notit; \u00AC"},
        // Before "=" an attribute keeps the reference, as in query strings.
        ReferenceCase{"?a=1&copy=2&amp;b", "?a=1\u00A9=2&b", "?a=1&copy=2&b"},
        // Names outside the legacy set need their ";".
        ReferenceCase{"&hellip &hellip;", "&hellip \u2026", "&hellip \u2026"},
        // Case matters; two-code-point values; the longest name in the table.
        ReferenceCase{"&AMP;&Amp;", "&&Amp;", "&&Amp;"},
        ReferenceCase{"&nGt;", "\u226B\u20D2", "\u226B\u20D2"},
        ReferenceCase{"&CounterClockwiseContourIntegral;", "\u2233", "\u2233"},
        // Not references at all.
        ReferenceCase{"& &; &unknown; &", "& &; &unknown; &", "& &; &unknown; &"}));

INSTANTIATE_TEST_SUITE_P(
    Numeric, ReferenceDecoding,
    ::testing::Values(ReferenceCase{"&#60;&#x3C;&#X3c;&#0060", "<<<<", "<<<<"},
                      ReferenceCase{"&#26228;&#x1F600;", "\u6674\U0001F600", "\u6674\U0001F600"},
                      // 0, surrogates and values past U+10FFFF become U+FFFD.
                      ReferenceCase{"&#0;|&#xD800;|&#xDFFF;|&#x110000;|&#99999999999999999999;",
                                    "\uFFFD|\uFFFD|\uFFFD|\uFFFD|\uFFFD",
                                    "\uFFFD|\uFFFD|\uFFFD|\uFFFD|\uFFFD"},
                      // C1 controls are read as windows-1252; its holes stay controls.
                      ReferenceCase{"&#128;&#x92;&#x9F;&#x81;", "\u20AC\u2019\u0178\u0081",
                                    "\u20AC\u2019\u0178\u0081"},
                      ReferenceCase{"&#x10FFFF;&#xFFFE;", "\U0010FFFF\uFFFE", "\U0010FFFF\uFFFE"},
                      // Without digits nothing is decoded.
                      ReferenceCase{"&# &#x; &#xg", "&# &#x; &#xg", "&# &#x; &#xg"},
                      // The digits end the reference; what follows is text.
                      ReferenceCase{"&#65x&#x41g", "AxAg", "AxAg"}));

TEST(NamedReference, LooksUpExactNames) {
  EXPECT_EQ(named_reference("amp;"), "&");
  EXPECT_EQ(named_reference("amp"), "&");
  EXPECT_EQ(named_reference("ThickSpace;"), "\u205F\u200A");
  EXPECT_EQ(named_reference("hellip"), std::nullopt);
  EXPECT_EQ(named_reference("am"), std::nullopt);
  EXPECT_EQ(named_reference(""), std::nullopt);
}

TEST(DecodeReference, ReportsWhereTheReferenceEnds) {
  struct Case {
    const char* input;
    std::size_t amp;
    std::size_t end;
    const char* out;
  };
  for (const Case& c :
       {Case{"x&lt;y", 1, 5, "<"}, Case{"x&lty", 1, 4, "<"}, Case{"&#x41;B", 0, 6, "A"},
        Case{"&#x41B", 0, 6, "\u041B"}, Case{"&zz;", 0, 3, "&zz"}, Case{"a&", 1, 2, "&"}}) {
    std::string out;
    EXPECT_EQ(decode_reference(c.input, c.amp, ReferenceContext::text, out), c.end) << c.input;
    EXPECT_EQ(out, c.out) << c.input;
  }
}

TEST(AppendUtf8, EncodesEveryLength) {
  std::string out;
  for (char32_t cp : {U'A', U'\u00E9', U'\u6674', U'\U0001F600'}) append_utf8(cp, out);
  EXPECT_EQ(out, "A\u00E9\u6674\U0001F600");
}

}  // namespace
}  // namespace tianqi::html
