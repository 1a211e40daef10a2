#include "text/comma_list.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace tianqi::text {
namespace {

struct ListCase {
  std::string_view list;
  std::vector<std::string_view> items;
};

TEST(CommaListItems, SplitsAtEveryCommaAndTrimsEachItem) {
  const ListCase cases[] = {
      {"gzip", {"gzip"}},
      {"", {""}},
      {"6, 6", {"6", "6"}},
      {" gzip ,\tdeflate ", {"gzip", "deflate"}},
      {"a,,b", {"a", "", "b"}},
      {"a, ,b", {"a", "", "b"}},
      {",", {"", ""}},
      {"chunked, ", {"chunked", ""}},
      // Only ASCII white space is trimmed; the rest belongs to the item.
      {"\xC2\xA0x", {"\xC2\xA0x"}},
  };
  for (const ListCase& c : cases) {
    EXPECT_EQ(comma_list_items(c.list), c.items) << '"' << c.list << '"';
  }
}

}  // namespace
}  // namespace tianqi::text
