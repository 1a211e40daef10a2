#pragma once

// The system's HTTP library, as the transport that moves one hop's bytes
// for http/fetch (libcurl, WinHTTP).

#include <memory>

#include "http/fetch.h"

namespace tianqi::platform {

// A transport for one request's hops. It reports what its system saw and
// decides nothing that http/ decides.
std::unique_ptr<http::Transport> make_transport();

// Whether environment variable names ignore case on this system (Windows:
// http_proxy is HTTP_PROXY).
bool environment_names_ignore_case();

}  // namespace tianqi::platform
