#pragma once

// The one HTTP request the program makes, on the system's HTTP library.

#include <string>

#include "http/http.h"

namespace tianqi::platform {

// One GET of `url`, as http/fetch.h's fetch makes it, each hop moved by the
// system's HTTP library (libcurl, WinHTTP).
http::Response get(const std::string& url);

}  // namespace tianqi::platform
