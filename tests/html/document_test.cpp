#include "html/document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tianqi::html {
namespace {

struct TreeCase {
  const char* input;
  const char* tree;  // Document::outline()
};

class TreeBuilding : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeBuilding, BuildsTheTreeAsWritten) {
  EXPECT_EQ(Document::parse(GetParam().input).outline(), GetParam().tree)
      << "input: " << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Nesting, TreeBuilding,
    ::testing::Values(
        TreeCase{"<ul><li>a</li><li>b</li></ul>", R"(<ul><li>"a"</li><li>"b"</li></ul>)"},
        // No end tag is implied: an unclosed li or p holds what follows.
        TreeCase{"<ul><li>a<li>b</ul>c", R"(<ul><li>"a"<li>"b"</li></li></ul>"c")"},
        TreeCase{"<p>a<p>b<div>c</div>", R"(<p>"a"<p>"b"<div>"c"</div></p></p>)"},
        // An end tag closes everything opened inside its element.
        TreeCase{"<div><p><b>x</div>y", R"(<div><p><b>"x"</b></p></div>"y")"},
        // ... the most recent open element of that name.
        TreeCase{"<b><i><b>x</b>y</i>z", R"(<b><i><b>"x"</b>"y"</i>"z"</b>)"},
        // End tags of elements that are not open change nothing.
        TreeCase{"<div>a</p>b</span></div>", R"(<div>"ab"</div>)"},
        TreeCase{"</div><p>x</p></p>", R"(<p>"x"</p>)"},
        // Void elements and "/>" close at once.
        TreeCase{"<p>a<br>b<img src=x>c<hr/>d</p>",
                 R"(<p>"a"<br></br>"b"<img src="x"></img>"c"<hr></hr>"d"</p>)"},
        TreeCase{"<div/><span />x", R"(<div></div><span></span>"x")"},
        TreeCase{
            "<p>a<input>b<meta charset=utf-8>c<link>d<wbr>e</p>",
            R"(<p>"a"<input></input>"b"<meta charset="utf-8"></meta>"c"<link></link>"d"<wbr></wbr>"e"</p>)"},
        TreeCase{"<p>a</br>b</p>", R"(<p>"ab"</p>)"},
        // Names are lower-cased; end tags match regardless of case.
        TreeCase{"<DIV ID=x><Span>t</SPAN></div>", R"(<div id="x"><span>"t"</span></div>)"}));

INSTANTIATE_TEST_SUITE_P(
    Text, TreeBuilding,
    ::testing::Values(
        // A comment separates text nodes; an ignored end tag does not.
        TreeCase{"<p>a <!-- x --> b</p>", R"(<p>"a "" b"</p>)"},
        TreeCase{"<p>a </x> b</p>", R"(<p>"a  b"</p>)"}, TreeCase{"<p>a</>b</p>", R"(<p>"ab"</p>)"},
        // Blank text between tags gets no node, unless it continues text.
        TreeCase{"<ul>\n  <li>a</li>\r\n\t</ul> ", R"(<ul><li>"a"</li></ul>)"},
        TreeCase{"<p>a</x> </x>b</p><p> </x>c</p>", R"(<p>"a b"</p><p>"c"</p>)"},
        TreeCase{"<p>\u3000</p>", "<p>\"\u3000\"</p>"},
        TreeCase{"<i><3级</i><i>3-4级转<3级</i>", R"(<i>"<3级"</i><i>"3-4级转<3级"</i>)"},
        TreeCase{"<span>&gt;</span>&copy; x&nbsp;y", "<span>\">\"</span>\"\u00A9 x\u00A0y\""},
        // Text as written and decoded text, joined in either order.
        TreeCase{"<p>a</x>&lt;b</x>c</p><p>&amp;</x>d</p>", R"(<p>"a<bc"</p><p>"&d"</p>)"},
        TreeCase{"<a x=\"1&amp;2\" y=plain z='&lt;' w>t</a>",
                 R"(<a x="1&2" y="plain" z="<" w="">"t"</a>)"},
        TreeCase{
            "<script>document.write(\"<li class=sky>\" + a + \"</li></div>\");</script><li>",
            R"(<script>"document.write("<li class=sky>" + a + "</li></div>");"</script><li></li>)"},
        TreeCase{"<!DOCTYPE html><html><head><title>a<b></title></head></html>",
                 R"(<html><head><title>"a<b>"</title></head></html>)"},
        TreeCase{"", ""}));

TEST(Document, ElementAccess) {
  const Document doc =
      Document::parse("<ul class=\"t clearfix\"><li title=\" 北风 \" data-x>a<li>b</ul>");
  const std::vector<ElementRef> top = doc.root().children();
  ASSERT_EQ(top.size(), 1u);
  const ElementRef ul = top[0];
  EXPECT_EQ(ul.name(), "ul");
  EXPECT_EQ(ul.parent(), doc.root());
  EXPECT_EQ(doc.root().parent(), std::nullopt);
  EXPECT_EQ(doc.root().name(), "");

  const std::vector<ElementRef> items = ul.children();
  ASSERT_EQ(items.size(), 1u);  // the second li sits inside the first
  const ElementRef li = items[0];
  EXPECT_EQ(li.attribute("title"), " 北风 ");
  EXPECT_EQ(li.attribute("TITLE"), " 北风 ");
  EXPECT_EQ(li.attribute("data-x"), "");  // present but empty
  EXPECT_EQ(li.attribute("class"), std::nullopt);
  EXPECT_EQ(ul.attribute("class"), "t clearfix");

  const std::vector<ElementRef> inner = li.children();
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].name(), "li");
  EXPECT_EQ(inner[0].parent(), li);
  EXPECT_TRUE(inner[0].children().empty());
}

// The text is kept by the document: the tree reads it after the caller's
// string and the document's first home are gone, whether the string held it
// inline (short) or on the heap.
TEST(Document, KeepsItsTextWhenMoved) {
  const std::string long_text(5000, 'c');
  const std::string cases[][2] = {
      {"<p a=b>c&amp;</x>d</p>", R"(<p a="b">"c&d"</p>)"},
      {"<p a=b>" + long_text + "</p>", "<p a=\"b\">\"" + long_text + "\"</p>"},
  };
  for (const auto& [html, tree] : cases) {
    std::optional<Document> first(Document::parse(std::string(html)));
    const Document moved = std::move(*first);
    first.reset();
    EXPECT_EQ(moved.outline(), tree);
    EXPECT_EQ(moved.root().children().at(0).attribute("a"), "b");
  }
}

TEST(Document, DeepNestingDoesNotExhaustTheStack) {
  constexpr int kDepth = 1'000'000;
  std::string html = "<b></b>";
  html.reserve(kDepth * 15 + 16);
  for (int i = 0; i < kDepth; ++i) html += "<div>";
  html += "x";
  for (int i = 0; i < kDepth; ++i) html += "</b>";  // known name, never open: ignored
  for (int i = 0; i < kDepth; ++i) html += "</div>";
  const Document doc = Document::parse(html);
  ASSERT_EQ(doc.nodes().size(), kDepth + 3u);  // root, b, the divs, the text
  EXPECT_EQ(doc.nodes()[2].end, kDepth + 3u);
  EXPECT_EQ(doc.nodes()[kDepth + 1].end, kDepth + 3u);
  EXPECT_EQ(doc.outline().size(), 7 + kDepth * 11 + 3u);
}

}  // namespace
}  // namespace tianqi::html
