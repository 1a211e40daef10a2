#pragma once

// The fake forecast site's pages: where a city's page lies, and (from
// tests/support) pages built with the structure of the real site.

#include <string>
#include <string_view>

#include "day_entries.h"

namespace tianqi::test {

inline constexpr const char* kSiteHost = FORECAST_SITE_HOST;
// Whether the program's built-in host is a reserved name: a build with no
// forecast site of its own, which asks for "site" when a request fails. The
// Windows leg assumes its program was built as this suite was.
inline constexpr bool kBuildHasNoSite = TIANQI_SITE_CONFIGURED == 0;
inline constexpr const char* kCode = "101010100";

std::string page_path(std::string_view code);  // "/weather/CODE.shtml"

}  // namespace tianqi::test
