#include "html/tokenizer.h"

#include <gtest/gtest.h>

#include <string>

namespace tianqi::html {
namespace {

// The tokens in a compact form: <name a="v"/> for start tags ("/" when
// self-closing), </name>, "text", <!> for comments.
std::string tokens_of(std::string_view input) {
  Tokenizer tokenizer(input);
  Token token;
  std::string out;
  while (tokenizer.next(token)) {
    switch (token.kind) {
      case Token::Kind::text:
        out += '"' + std::string(token.text) + '"';
        break;
      case Token::Kind::start_tag:
        out += '<' + std::string(token.name);
        for (const TokenAttribute& a : token.attributes) {
          out += ' ' + std::string(a.name) + "=\"" + std::string(a.value) + '"';
        }
        out += token.self_closing ? "/>" : ">";
        break;
      case Token::Kind::end_tag:
        out += "</" + std::string(token.name) + '>';
        break;
      case Token::Kind::comment:
        out += "<!>";
        break;
    }
  }
  return out;
}

struct TokenCase {
  const char* input;
  const char* tokens;
};

class Tokenizing : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokenizing, ProducesTheTokens) {
  EXPECT_EQ(tokens_of(GetParam().input), GetParam().tokens) << "input: " << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Tags, Tokenizing,
    ::testing::Values(TokenCase{"<P Class=X>a</P >", R"(<p class="X">"a"</p>)"},
                      TokenCase{"<br/><br /><img src=a.png/>", R"(<br/><br/><img src="a.png/">)"},
                      TokenCase{"<a/b>", R"(<a b="">)"},
                      TokenCase{"<div\n\tid = 'x' hidden data-x=\"1\">",
                                R"(<div id="x" hidden="" data-x="1">)"},
                      // The last value of a repeated attribute counts, in the first one's place.
                      TokenCase{"<p class=a id=b CLASS=c class>", R"(<p class="" id="b">)"},
                      TokenCase{"<p title=\"  spaced  \">", R"(<p title="  spaced  ">)"},
                      // Unquoted values run to white space or ">"; quotes and "=" inside are kept.
                      TokenCase{"<a href=x?a=1&b=2 t=it's>", R"(<a href="x?a=1&b=2" t="it's">)"},
                      TokenCase{"<p a=>", R"(<p a="">)"}, TokenCase{"<p =x>", R"(<p =x="">)"},
                      TokenCase{"<p a=\"1\"b='2'>", R"(<p a="1" b="2">)"},
                      TokenCase{"<p a='x\"y' b=\"x'y\">", R"(<p a="x"y" b="x'y">)"},
                      // End tags lose their attributes.
                      TokenCase{"</p class=x>", "</p>"},
                      // A tag cut off by the end of the input is dropped.
                      TokenCase{"a<p class=\"x", R"("a")"}, TokenCase{"a<p", R"("a")"},
                      TokenCase{"a<p class=x", R"("a")"}));

INSTANTIATE_TEST_SUITE_P(
    Text, Tokenizing,
    ::testing::Values(
        // A "<" that opens no tag is text, wherever it is.
        TokenCase{"<i><3级</i>", R"(<i>"<3级"</i>)"}, TokenCase{"a < b <", R"("a < b <")"},
        TokenCase{"<", R"("<")"}, TokenCase{"x</", R"("x</")"}, TokenCase{"<<p>", R"("<"<p>)"},
        TokenCase{"3-4级转<3级", R"("3-4级转<3级")"},
        // References are decoded in text and attribute values, not in names.
        TokenCase{"<a title=\"&lt;3&#32;级\">&gt;&amp</a>", R"(<a title="<3 级">">&"</a>)"},
        TokenCase{"<a href=\"?x=1&copy=2\">&copy=2</a>", R"(<a href="?x=1&copy=2">"©=2"</a>)"}));

INSTANTIATE_TEST_SUITE_P(
    CommentsAndDeclarations, Tokenizing,
    ::testing::Values(TokenCase{"a<!-- <li>b</li> -->c", R"("a"<!>"c")"},
                      TokenCase{"<!---->x<!-->y<!--->z", R"(<!>"x"<!>"y"<!>"z")"},
                      TokenCase{"<!-- a -- > b --!>c", R"(<!>"c")"},
                      TokenCase{"<!---!> still comment -->d", R"(<!>"d")"},
                      TokenCase{"<!-- never closed <p>", "<!>"},
                      TokenCase{"<!DOCTYPE html>x<!doctype>", R"("x")"},
                      TokenCase{"<?xml version=\"1.0\"?>x", R"(<!>"x")"},
                      TokenCase{"<![CDATA[<p>]]>x", R"(<!>"]]>x")"},
                      TokenCase{"<!x>y<!", R"(<!>"y"<!>)"}, TokenCase{"a</>b", R"("a""b")"},
                      TokenCase{"a</3 x>b", R"("a"<!>"b")"},
                      TokenCase{"<!--[if lt IE 9]><script src=\"a.js\"></script><![endif]-->x",
                                R"(<!>"x")"}));

INSTANTIATE_TEST_SUITE_P(
    RawText, Tokenizing,
    ::testing::Values(
        // Script and style hold text up to their own end tag; nothing is decoded.
        TokenCase{"<script>if (a<b) x = \"<li>&amp;</div>\";</script>x",
                  R"(<script>"if (a<b) x = "<li>&amp;</div>";"</script>"x")"},
        TokenCase{"<style>/* <p> */</STYLE >", R"(<style>"/* <p> */"</style>)"},
        TokenCase{"<script></scripts></script>", R"(<script>"</scripts>"</script>)"},
        TokenCase{"<script></script", R"(<script>"</script")"},
        TokenCase{"<script></script x", "<script>"},
        TokenCase{"<script></script>", "<script></script>"},
        // Written with "/>", a script is closed at once and what follows is mark-up.
        TokenCase{"<script/><p>", "<script/><p>"},
        // Title and textarea decode references but see no tags.
        TokenCase{"<title>&lt;b&gt; <b>x</b></title>", R"(<title>"<b> <b>x</b>"</title>)"},
        TokenCase{"<textarea><p>&amp;</textarea>", R"(<textarea>"<p>&"</textarea>)"}));

TEST(Tokenizer, ManyAttributesStayLinearAndKeepTheLastValue) {
  std::string input = "<p";
  for (int i = 0; i < 20000; ++i) input += " a" + std::to_string(i % 100) + "=" + std::to_string(i);
  input += ">";
  Tokenizer tokenizer(input);
  Token token;
  ASSERT_TRUE(tokenizer.next(token));
  ASSERT_EQ(token.attributes.size(), 100u);
  EXPECT_EQ(token.attributes[0].name, "a0");
  EXPECT_EQ(token.attributes[0].value, "19900");
  EXPECT_EQ(token.attributes[99].name, "a99");
  EXPECT_EQ(token.attributes[99].value, "19999");
}

}  // namespace
}  // namespace tianqi::html
