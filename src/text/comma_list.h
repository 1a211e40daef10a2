#pragma once

// A comma-separated list, as HTTP header values are written.

#include <string_view>
#include <vector>

namespace tianqi::text {

// The items of `list` between its commas, ASCII white space trimmed, empty
// ones included: "a, ,b" is "a", "", "b".
std::vector<std::string_view> comma_list_items(std::string_view list);

}  // namespace tianqi::text
