/*
 * Runs CSS-like selectors over small HTML snippets and compares the elements found by their id
 * attributes, so each snippet numbers or names the elements that matter. Tables of cases check
 * which elements match in a whole document, and separate tests check what the selector parser
 * accepts, how it splits a selector and what its error says. The fixture at the end searches below
 * one element instead, and puts each question to two implementations that have to agree. Element
 * references point into a parsed document, so that document has to stay alive while they are read.
 */
#include "html/selector.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "html/text.h"

namespace tianqi::html {
namespace {

// The "id" attributes of the matches, space-separated.
std::string ids(const std::vector<ElementRef>& elements) {
  std::string out;
  for (const ElementRef e : elements) {
    if (!out.empty()) out += ' ';
    // A match without an id shows as "?", so an unexpected element still changes the result
    // instead of vanishing from it.
    out += e.attribute("id").value_or("?");
  }
  return out;
}

// One row of the tables below; an empty ids string means that nothing may match.
struct SelectCase {
  const char* html;
  const char* selector;
  const char* ids;  // of every match, in document order
};

class SelectAll : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectAll, FindsEveryMatchInDocumentOrder) {
  const SelectCase& c = GetParam();
  // The parsed document is a temporary that lives until the whole comparison is done. That is long
  // enough, because ids() copies the attribute values into its own string before then.
  EXPECT_EQ(ids(select_all(Document::parse(c.html), c.selector)), c.ids)
      << c.selector << " in " << c.html;
}

// Every row asks for li.sky directly under a ul that has both classes. In the first row, elements
// 1 and 2 have the token "sky", while 3 has only "skyid", which is a different token and not a
// prefix match, hence "1 2".
INSTANTIATE_TEST_SUITE_P(
    DayEntries, SelectAll,
    ::testing::Values(SelectCase{R"(<ul class="t clearfix"><li id=1 class="sky skyid lv2 on"></li>
                      <li id=2 class=sky></li><li id=3 class="skyid"></li></ul>)",
                                 "ul.t.clearfix > li.sky", "1 2"},
                      // Classes in any order, beside others, but compared exactly.
                      SelectCase{R"(<ul class="x clearfix  t"><li id=1 class="on sky"></li></ul>
                      <ul class="t clearfix"><li id=2 class="Sky"></li><li id=3 class="sky-2"></li></ul>)",
                                 "ul.t.clearfix > li.sky", "1"},
                      // Class tokens are separated by any ASCII white space.
                      SelectCase{"<ul class=\"t\tclearfix\"><li id=1 class=\"x\tsky\"></li></ul>",
                                 "ul.t.clearfix > li.sky", "1"},
                      SelectCase{"<ul class=\"t\nclearfix\"><li id=1 class=\"x\nsky\"></li></ul>",
                                 "ul.t.clearfix > li.sky", "1"},
                      SelectCase{"<ul class=\"t\fclearfix\"><li id=1 class=\"x\fsky\"></li></ul>",
                                 "ul.t.clearfix > li.sky", "1"},
                      SelectCase{"<ul class=\"t\rclearfix\"><li id=1 class=\"x\rsky\"></li></ul>",
                                 "ul.t.clearfix > li.sky", "1"},
                      // Vertical tab and the no-break space are not among them.
                      SelectCase{"<ul class=\"t\vclearfix\"><li id=1 class=sky></li></ul>"
                                 "<ul class=\"t\u00A0clearfix\"><li id=2 class=sky></li></ul>",
                                 "ul.t.clearfix > li.sky", ""},
                      // A ul lacking one of the classes holds no day entries.
                      SelectCase{R"(<ul class="t"><li id=1 class=sky></li></ul>
                      <ul class="clearfix"><li id=2 class=sky></li></ul>
                      <ul class="tclearfix"><li id=3 class=sky></li></ul>)",
                                 "ul.t.clearfix > li.sky", ""},
                      // An li.sky that is not a child of the ul is no day entry.
                      SelectCase{R"(<ul class="t clearfix"><div><li id=1 class=sky></li></div>
                      <li id=2 class=sky></li></ul><li id=3 class=sky></li>)",
                                 "ul.t.clearfix > li.sky", "2"},
                      // An unclosed li makes the next li its child, so only the first is an entry.
                      SelectCase{
                          R"(<ul class="t clearfix"><li id=1 class=sky>a<li id=2 class=sky>b</ul>)",
                          "ul.t.clearfix > li.sky", "1"}));

// The "a > b d" row needs a matcher that can go back. Above d 6 the nearest b is 5, but its parent
// is c 4, so that b fails the child step; the search has to go on up to b 2, whose parent is a 1.
// Taking the nearest b as final would lose the match.
INSTANTIATE_TEST_SUITE_P(
    Combinators, SelectAll,
    ::testing::Values(
        SelectCase{"<div id=1><p id=2><span id=3></span></p></div><span id=4></span>", "div span",
                   "3"},
        SelectCase{"<div id=1><p id=2><span id=3></span></p></div>", "div > span", ""},
        SelectCase{"<div id=1><p id=2><span id=3></span></p></div>", "div>p>span", "3"},
        SelectCase{"<div id=1><div id=2><div id=3></div></div></div>", "div div", "2 3"},
        SelectCase{"<div id=1><div id=2><div id=3></div></div></div>", " div  >  div ", "2 3"},
        // The child step must sit right above, but the descendant one anywhere above it.
        SelectCase{"<a id=1><b id=2><a id=3><c id=4><b id=5><d id=6></d></b></c></a></b></a>",
                   "a > b d", "6"},
        SelectCase{"<a id=1><c id=2><b id=3><d id=4></d></b></c></a>", "a > b d", ""},
        SelectCase{"<a id=1><b id=2><c id=3><b id=4><d id=5></d></b></c></b></a>", "a > b > d", ""},
        SelectCase{"<p id=1 class=x><p id=2><b id=3></b></p></p>", "p.x b", "3"},
        SelectCase{"<P id=1 Class=X><b id=2></b></P>", "P.X B", "2"},
        SelectCase{"<p id=1 class=x></p><x id=2 class=\"y x\"></x>", ".x", "1 2"},
        // Names the document never uses match nothing.
        SelectCase{"<p id=1 class=x></p>", "div", ""}, SelectCase{"<p id=1></p>", "p.x", ""},
        SelectCase{"<p id=1 class=x></p>", "p.x.y", ""}));

// The list mixes CSS that exists but is not supported, such as ids, attributes, pseudo-classes and
// selector lists, with malformed text such as a dangling ">" or an empty class name. Both have to
// throw, as a selector that quietly matched nothing would look like a page without the element.
TEST(Selector, RejectsWhatItDoesNotSupport) {
  for (const char* text :
       {"",        "   ",     "#id",       "p#id",       "[title]", "p[title]", ":first-child",
        "p:hover", "p + p",   "p ~ p",     "p, li",      "*",       "p *",      "> p",
        "p >",     "p > > p", "p.",        ".",          ".1x",     "1p",       "p..x",
        "ns|p",    "p\\.x",   "p::before", "p.x:not(.y)"}) {
    EXPECT_THROW(Selector::parse(text), std::invalid_argument) << '"' << text << '"';
  }
}

TEST(Selector, CompilesTheSupportedForms) {
  const Selector s = Selector::parse("  UL.t.clearfix>li.sky p  em\tspan ");
  const auto& c = s.compounds();
  // Fatal on a wrong count, since the checks below index up to c[4].
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[0].type, "ul");
  EXPECT_EQ(c[0].classes, (std::vector<std::string>{"t", "clearfix"}));
  EXPECT_EQ(c[1].type, "li");
  // A compound carries the combinator to its left: the ">" between ul and li is stored with li.
  // Spaces, double spaces and tabs all come out as one descendant step.
  EXPECT_EQ(c[1].combinator, Selector::Combinator::child);
  EXPECT_EQ(c[2].combinator, Selector::Combinator::descendant);
  EXPECT_EQ(c[4].type, "span");
  EXPECT_EQ(c[4].combinator, Selector::Combinator::descendant);
  // A class name may start with a hyphen or a non-ASCII character, though not with a digit, as
  // ".1x" above is rejected.
  EXPECT_EQ(Selector::parse(".-x_y").compounds()[0].classes[0], "-x_y");
  EXPECT_EQ(Selector::parse(".晴").compounds()[0].classes[0], "晴");
}

TEST(Selector, ErrorNamesTheSelector) {
  try {
    Selector::parse("li#x");
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("li#x"), std::string::npos) << e.what();
  }
}

class SelectFirst : public ::testing::Test {
 protected:
  static std::string first_id(ElementRef scope, const char* selector) {
    const std::optional<ElementRef> found = select_first(scope, selector);
    // The one-pass index that the extraction uses answers the same.
    EXPECT_EQ(MatchIndex(scope.document(), Selector::parse(selector)).first_descendant(scope),
              found)
        << selector;
    // "none" means no match, while "?" means a match that has no id.
    return found ? std::string(found->attribute("id").value_or("?")) : "none";
  }

  static ElementRef only_day(const Document& doc) {
    const std::vector<ElementRef> days = select_all(doc, "ul.t.clearfix > li.sky");
    // A function that returns a value cannot use the fatal ASSERT macros, so with no day at all it
    // is at() that stops the test, by throwing.
    EXPECT_EQ(days.size(), 1u);
    return days.at(0);
  }
};

TEST_F(SelectFirst, FindsEachFieldOfADay) {
  const Document doc = Document::parse(R"(
    <div class="tem"><span id=outside></span></div>
    <ul class="t clearfix">
      <li class="sky" id=day>
        <h1 id=h1>16日</h1>
        <p class="tem" id=tem><span id=high>7</span>/<i id=low>-3℃</i></p>
        <p class="win" id=win><em><span id=first title="西南风"></span>
                                  <span id=second title="南风"></span></em>
                              <i id=level>&lt;3级</i></p>
      </li>
    </ul>)");
  const ElementRef day = only_day(doc);
  EXPECT_EQ(first_id(day, "h1"), "h1");
  EXPECT_EQ(first_id(day, "p.tem span"), "high");
  EXPECT_EQ(first_id(day, "p.tem i"), "low");
  EXPECT_EQ(first_id(day, "p.win em span"), "first");  // the first of two
  EXPECT_EQ(first_id(day, "p.win i"), "level");
  EXPECT_EQ(first_id(day, "p.wea"), "none");
  // With two spans in the em, the title has to come from the earlier one, not from the one that
  // says 南风.
  EXPECT_EQ(select_first(day, "p.win em span")->attribute("title"), "西南风");
}

TEST_F(SelectFirst, MatchesAncestorsOutsideTheScope) {
  // The unclosed outer p.tem holds the whole list, so the loose span inside
  // the day already has a "p.tem" ancestor and comes first.
  const Document doc = Document::parse(R"(
    <p class="tem"><ul class="t clearfix">
      <li class="sky" id=day><span id=loose></span>
        <p class="tem"><span id=high></span></p></li></ul></p>)");
  const ElementRef day = only_day(doc);
  EXPECT_EQ(first_id(day, "p.tem span"), "loose");
  EXPECT_EQ(first_id(day, "ul span"), "loose");
  // The loose span is a child of the li itself, with no p between them, so the strict child chain
  // passes over it.
  EXPECT_EQ(first_id(day, "ul > li > p > span"), "high");
  EXPECT_EQ(first_id(day, "li.sky > span"), "loose");  // the scope as the ancestor step
}

TEST_F(SelectFirst, ExcludesTheScopeItself) {
  const Document doc = Document::parse(
      R"(<ul class="t clearfix"><li class=sky id=day>a<li class=sky id=inner>b</li></li></ul>)");
  const ElementRef day = only_day(doc);
  EXPECT_EQ(first_id(day, "li.sky"), "inner");
  EXPECT_EQ(first_id(day, "li li"), "inner");
  const std::optional<ElementRef> inner = select_first(day, "li");
  ASSERT_TRUE(inner);
  // The inner li holds only text, and as the scope it does not count as its own match.
  EXPECT_EQ(first_id(*inner, "li"), "none");
  EXPECT_EQ(first_id(doc.root(), "li"), "day");
  // An element's text includes that of nested elements: "a" from the day, then "b" from the li
  // inside it.
  EXPECT_EQ(element_text(day), "ab");
}

TEST_F(SelectFirst, RejectsBadSelectorsToo) {
  const Document doc = Document::parse("<p id=x></p>");
  // A bad selector throws through the overloads that take text as well, so it cannot be mistaken
  // for an empty result.
  EXPECT_THROW(select_first(doc.root(), "#x"), std::invalid_argument);
  EXPECT_THROW(select_all(doc, "p:first-child"), std::invalid_argument);
}

TEST(SelectAllDeep, StaysLinearOnDeepNesting) {
  // Each span's ancestors hold no p.tem; a search that walked them all for
  // every span would take minutes here.
  constexpr int kDepth = 200'000;
  // The p is closed before the spans start, so it is their sibling and never an ancestor. Its
  // names still occur in the document, so the search cannot be settled merely by their absence.
  std::string html = "<p class=tem></p>";
  // Left unclosed, each span becomes the child of the one before, giving a single chain 200,000
  // deep.
  for (int i = 0; i < kDepth; ++i) html += "<span>";
  const Document doc = Document::parse(html);
  EXPECT_TRUE(select_all(doc, "p.tem span").empty());
  // The two outermost spans have fewer than two spans above them, so 199,998 of the 200,000 match.
  EXPECT_EQ(select_all(doc, "span span span").size(), kDepth - 2u);
  EXPECT_EQ(select_first(doc.root(), "p.tem span"), std::nullopt);
}

}  // namespace
}  // namespace tianqi::html
