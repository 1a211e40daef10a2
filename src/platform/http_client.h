#pragma once

// The one HTTP request the program makes, on the system's HTTP library.

#include <string>

#include "http.h"

namespace tianqi::http {

// One GET of `url` (sent as encode_request_url gives it), redirects followed,
// the environment's proxy settings applied, within the limits of http.h.
// Returns the body with any content coding removed, whatever the status code.
// Throws RequestError naming the address and the cause.
std::string get(const std::string& url);

}  // namespace tianqi::http
