// The whole document layer against the sample forecast pages: both encodings
// give the days of the golden file through the program's own extraction, and
// the rest of the page is read as well.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "encoding/chain.h"
#include "forecast_extraction.h"
#include "forecast_file.h"
#include "html/document.h"
#include "html/selector.h"
#include "html/text.h"

namespace tianqi::html {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SamplePage, BothEncodingsGiveTheGoldenDays) {
  const std::string golden = read_file(TEST_DATA_DIR "/sample-7d-forecast.txt");
  for (const char* page : {"sample-7d.html", "sample-7d-gbk.html"}) {
    const std::string text =
        encoding::decode_document(read_file(std::string(TEST_DATA_DIR "/") + page));
    const std::vector<Forecast> days = extract_forecasts(text, [](std::string_view) {});
    EXPECT_EQ(format_forecast_file(days, "\n"), golden) << page;
  }
}

TEST(SamplePage, TheRestOfThePageIsReadToo) {
  const Document doc = Document::parse(read_file(TEST_DATA_DIR "/sample-7d.html"));
  // References, the title, script text kept out.
  const std::vector<ElementRef> crumbs = select_all(doc, "div.crumbs span");
  ASSERT_FALSE(crumbs.empty());
  EXPECT_EQ(element_text(crumbs[0]), ">");
  EXPECT_EQ(element_text(*select_first(doc.root(), "title")).substr(0, 3), "【");
  EXPECT_EQ(element_text(*select_first(doc.root(), "head")).find("var "), std::string::npos);
}

}  // namespace
}  // namespace tianqi::html
