#pragma once

// What WinHTTP tells of one hop: the answer's status and headers, the
// logins a proxy offers, and a failure as the fact it reports.

#include <windows.h>
// windows.h first: WinHTTP's header needs its types.
#include <winhttp.h>

#include <memory>
#include <optional>
#include <string>

#include "http/http.h"
#include "http/proxy_login.h"
#include "http/transport_rules.h"

namespace tianqi::platform::windows {

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// What failed, from a WinHTTP error code, with WinHTTP's words for it.
http::HopFailure hop_failure(DWORD error);

// Every value of header `query` (WINHTTP_QUERY_LOCATION, ...) of the last
// answer, joined into one list as HTTP reads it; nullopt where it is absent.
// Each value is the bytes as they came where WinHTTP gives them, else its
// rendering in UTF-8.
std::optional<std::string> header_values(HINTERNET request, DWORD query);

http::Status status_of(HINTERNET request);

// The schemes a 407 answer offers.
http::OfferedSchemes offered_schemes(HINTERNET request);

// Whether the request holds a TLS session with the site: then its answer came
// through the tunnel from the site, not from the proxy answering CONNECT.
bool site_session_open(HINTERNET request);

DWORD winhttp_scheme(http::ProxyAuthScheme scheme);

}  // namespace tianqi::platform::windows
