// The whole document layer against the sample forecast pages: both encodings
// give the same days through the program's own extraction, and the rest of
// the page is read as well.

#include <gtest/gtest.h>

#include <string>

#include "encoding/chain.h"
#include "forecast/forecast_extraction.h"
#include "html/document.h"
#include "html/selector.h"
#include "html/text.h"
#include "support/test_files.h"

namespace tianqi::html {
namespace {

using test::data_file;

// The golden file is checked against the UTF-8 page with the extraction's
// tests; the GBK page must give the very same days.
TEST(SamplePage, BothEncodingsGiveTheSameDays) {
  std::vector<Forecast> days[2];
  const char* const pages[] = {"sample-7d.html", "sample-7d-gbk.html"};
  for (int i = 0; i < 2; ++i) {
    days[i] =
        extract_forecasts(encoding::decode_document(data_file(pages[i])), [](std::string_view) {});
  }
  EXPECT_EQ(days[0].size(), 7u);
  EXPECT_EQ(days[1], days[0]);
}

TEST(SamplePage, TheRestOfThePageIsReadToo) {
  const Document doc = Document::parse(data_file("sample-7d.html"));
  // References, the title, script text kept out.
  const std::vector<ElementRef> crumbs = select_all(doc, "div.crumbs span");
  ASSERT_FALSE(crumbs.empty());
  EXPECT_EQ(element_text(crumbs[0]), ">");
  EXPECT_EQ(element_text(*select_first(doc.root(), "title")).substr(0, 3), "【");
  EXPECT_EQ(element_text(*select_first(doc.root(), "head")).find("var "), std::string::npos);
}

}  // namespace
}  // namespace tianqi::html
