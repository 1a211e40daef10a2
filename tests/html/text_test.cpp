#include "html/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "html/selector.h"

namespace tianqi::html {
namespace {

struct TextCase {
  const char* html;  // the text of the first "x" element is taken
  const char* text;
};

class ElementText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ElementText, JoinsTrimmedTextNodes) {
  const Document doc = Document::parse(GetParam().html);
  const std::optional<ElementRef> x = select_first(doc.root(), "x");
  ASSERT_TRUE(x) << GetParam().html;
  const std::string text = GetParam().text;
  EXPECT_EQ(element_text(*x), text) << GetParam().html;
  // The index answers the same, and reads no further than it is allowed.
  const TextIndex index(doc);
  EXPECT_EQ(index.text_up_to(*x, SIZE_MAX), text) << GetParam().html;
  const auto characters = static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
  EXPECT_EQ(index.text_up_to(*x, characters), text) << GetParam().html;
  if (characters > 0) {
    EXPECT_EQ(index.text_up_to(*x, characters - 1), std::nullopt) << GetParam().html;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ElementText,
    ::testing::Values(
        TextCase{"<x>a<b>b</b></x>", "ab"}, TextCase{"<x>\n  16日（今天）\n</x>", "16日（今天）"},
        TextCase{"<x> a <i> b </i> c </x>", "abc"},
        // Inner white space of a text node stays.
        TextCase{"<x> 晴 转 多云 </x>", "晴 转 多云"},
        // Unicode white space: no-break space, ideographic space, and the rest.
        TextCase{"<x>&nbsp;多云\u3000</x>", "多云"},
        TextCase{"<x>\u3000\u00A0\u2002a\u2028\u205F\u1680\u0085\u202F\u2029\u200A\f\v</x>", "a"},
        // Carriage returns are kept by the tokenizer, so trimming must take them.
        TextCase{"<x>\r晴\r</x>", "晴"}, TextCase{"<x>\r\n 晴 \r\n</x>", "晴"},
        // The information separators U+001C-001F are not Unicode white space.
        TextCase{"<x>\x1C晴\x1F</x>", "\x1C晴\x1F"},
        // Not white space: U+200B, and characters sharing lead bytes with white space.
        TextCase{"<x>\u200Ba\u200B</x>", "\u200Ba\u200B"}, TextCase{"<x>\u2085</x>", "\u2085"},
        TextCase{"<x>\u3001</x>", "\u3001"}, TextCase{"<x> </x>", ""}, TextCase{"<x></x>", ""},
        // A comment splits text nodes, so each side is trimmed on its own.
        TextCase{"<x>a <!-- c --> b</x>", "ab"},
        TextCase{"<x>a<script>s()</script><style>p{}</style>b</x>", "ab"},
        TextCase{"<x>漢<rp>(</rp><rt>kan</rt><rp>)</rp><template>t<b>u</b></template>字</x>",
                 "漢字"},
        TextCase{"<x><p>nested <span>deep <i>deeper</i></span></p></x>", "nesteddeepdeeper"},
        TextCase{"<x>a</x>b", "a"}, TextCase{"<x>&lt;3级</x>", "<3级"},
        // Only hiding elements inside the element count: one around it does not.
        TextCase{"<template>t<x>a<rt>b</rt>c</x></template>", "ac"},
        TextCase{"<rt><template><x>a<rp>b<rt>c</rt></rp>d</x>e</template></rt>", "ad"},
        TextCase{"<x>a<template>b</template></x><template><x>c</x></template>", "a"}));

TEST(ElementText, OfAnElementWhoseTextIsHiddenIsEmpty) {
  const Document doc = Document::parse("<script>var a;</script><rt>x</rt>");
  const TextIndex index(doc);
  for (const ElementRef e : doc.root().children()) {
    EXPECT_EQ(element_text(e), "") << e.name();
    EXPECT_EQ(index.text_up_to(e, SIZE_MAX), "") << e.name();
  }
}

TEST(ElementText, OfTheRootCoversTheDocument) {
  const Document doc = Document::parse("<title> T </title><p>a</p> b");
  EXPECT_EQ(element_text(doc.root()), "Tab");
  EXPECT_EQ(TextIndex(doc).text_up_to(doc.root(), 3), "Tab");
}

}  // namespace
}  // namespace tianqi::html
