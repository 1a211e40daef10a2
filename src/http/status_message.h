#pragma once

// What a run that found no forecast tells the user about an answer that was
// not a success.

#include <optional>
#include <string>
#include <string_view>

#include "http/http.h"

namespace tianqi::http {

// For a status other than 2xx, the line that names it and what to check,
// e.g. "the site answered 404 Not Found for URL: check \"code\" in
// opconfig.ini"; nullopt for a success. Never shows credentials.
std::optional<std::string> unsuccessful_status_line(const Status& status, std::string_view url);

}  // namespace tianqi::http
