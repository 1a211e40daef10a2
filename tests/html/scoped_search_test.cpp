#include "html/scoped_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "html/document.h"
#include "html/selector.h"
#include "html/text.h"

namespace tianqi::html {
namespace {

const char* const kSelectors[] = {"h1",      "p.wea",         "p.tem span",
                                  "p.tem i", "p.win em span", "p.win i"};
const std::string kEntryStart = "<ul class=\"t clearfix\"><li class=\"sky\">";
const std::string kParts =
    "<p class=\"wea\">晴</p><p class=\"tem\"><span>7</span>/<i>-3℃</i></p>"
    "<p class=\"win\"><em><span title=\"北风\"></span></em><i>3级</i></p>";

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Entries side by side in one list.
std::string side_by_side(int entries) {
  return "<ul class=\"t clearfix\">" +
         repeat("<li class=\"sky\"><h1>16日</h1>" + kParts + "</li>", entries) + "</ul>";
}

struct Page {
  const char* name;
  std::string html;
};

const Page kPages[] = {
    {"side by side", side_by_side(1000)},
    // What a real page is: a few entries among much else.
    {"a few side by side among much else",
     "<div class=\"nav\">" + repeat("<div><a href=\"/\">城市</a><span>天气</span></div>", 2000) +
         "</div>" + side_by_side(7)},
    // Each inside the one before, nothing closed, and no temperature.
    {"nested", repeat(kEntryStart + "<h1>16日</h1><p class=\"wea\">晴</p>", 1000)},
    {"nested in h1", repeat(kEntryStart + "<h1>16日", 1000) + repeat("</h1>" + kParts, 1000)},
    {"nested and hiding text", repeat(kEntryStart + "<h1><script>x</script>16日<rt>", 300) +
                                   repeat("</rt></h1>" + kParts, 300)},
};

std::vector<Selector> selectors() {
  std::vector<Selector> out;
  for (const char* text : kSelectors) out.push_back(Selector::parse(text));
  return out;
}

std::vector<ElementRef> entries(const Document& document) {
  return select_all(document, "ul.t.clearfix > li.sky");
}

// Every question the extraction asks: each selector under each entry, and
// the text of what it finds.
template <class Visit>
void ask_everything(const ScopedSearch& search, const std::vector<ElementRef>& scopes,
                    Visit&& visit) {
  for (const ElementRef scope : scopes) {
    for (std::size_t s = 0; s < std::size(kSelectors); ++s) {
      const std::optional<ElementRef> found = search.first_match(s, scope);
      visit(scope, s, found, found ? search.text_up_to(*found, 1000) : std::nullopt);
    }
  }
}

TEST(ScopedSearchTest, AnswersAsTheWalksDo) {
  const std::vector<Selector> plain = selectors();
  for (const Page& page : kPages) {
    const Document document = Document::parse(page.html);
    const std::vector<ElementRef> scopes = entries(document);
    ASSERT_FALSE(scopes.empty()) << page.name;
    const ScopedSearch search(document, selectors(), scopes);
    ask_everything(search, scopes, [&](ElementRef scope, std::size_t s, auto found, auto text) {
      ASSERT_EQ(found, select_first(scope, plain[s])) << page.name << ", " << kSelectors[s];
      if (found) {
        EXPECT_EQ(text, element_text_up_to(*found, 1000)) << page.name;
      }
    });
  }
}

// Whatever the page, the search costs a small multiple of the cheaper of two
// amounts: the page itself, or what walking each entry once (its subtree and
// its ancestors) looks at. Entries that nest make the walks far more than the
// page; a few entries among much else make the page far more than the walks.
TEST(ScopedSearchTest, VisitsStayWithinTheCheaperWay) {
  constexpr std::size_t kMultiple = 16;
  for (const Page& page : kPages) {
    const Document document = Document::parse(page.html);
    const auto& nodes = document.nodes();
    const std::vector<ElementRef> scopes = entries(document);
    std::size_t walks = 0;
    for (const ElementRef scope : scopes) {
      walks += nodes[scope.index()].end - scope.index();
      for (std::uint32_t i = scope.index(); i != 0; i = nodes[i].parent) ++walks;
    }
    const std::size_t cheaper = std::min(walks, nodes.size());
    const ScopedSearch search(document, selectors(), scopes);
    ask_everything(search, scopes, [](auto...) {});
    EXPECT_LE(search.nodes_visited(), kMultiple * cheaper)
        << page.name << ": " << nodes.size() << " nodes, walks over " << walks;
    EXPECT_GT(search.nodes_visited(), 0u) << page.name;
  }
}

}  // namespace
}  // namespace tianqi::html
