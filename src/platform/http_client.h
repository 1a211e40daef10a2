#pragma once

// The one HTTP request the program makes, on the system's HTTP library.

#include <string>

#include "http/http.h"

namespace tianqi::http {

// One GET of `url` (sent as encode_request_url gives it), redirects followed,
// the environment's proxy settings applied, within the limits of http.h.
// Returns the last hop's status and its body with any content coding removed,
// whatever the status code. Throws RequestError naming the address and the
// cause, never a user name or password.
Response get(const std::string& url);

}  // namespace tianqi::http
