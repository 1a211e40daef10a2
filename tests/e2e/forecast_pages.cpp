/*
 * Turns a city code into its page's path.
 */
#include "forecast_pages.h"

namespace tianqi::test {

// The code goes in unescaped, even when empty.
std::string page_path(std::string_view code) { return "/weather/" + std::string(code) + ".shtml"; }

}  // namespace tianqi::test
