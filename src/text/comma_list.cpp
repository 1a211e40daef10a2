/*
 * Cuts the list at each comma into trimmed views of the caller's bytes, which must outlive the
 * result; an empty list gives one empty item.
 */
#include "text/comma_list.h"

#include "text/ascii.h"

namespace tianqi::text {

std::vector<std::string_view> comma_list_items(std::string_view list) {
  std::vector<std::string_view> items;
  for (;;) {
    const std::size_t comma = list.find(',');
    items.push_back(ascii::trim(list.substr(0, comma)));
    if (comma == std::string_view::npos) return items;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace tianqi::text
