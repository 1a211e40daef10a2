#pragma once

// What WinHTTP tells of one hop: the answer's status and headers, the
// logins a proxy offers, and a failure as the fact it reports.

#include <windows.h>
// windows.h first: WinHTTP's header needs its types.
#include <winhttp.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/hop_transport.h"

namespace tianqi::platform::windows {

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// What failed, from a WinHTTP error code, with WinHTTP's words for it.
HopFailure hop_failure(DWORD error);

// Every value of header `query` (WINHTTP_QUERY_LOCATION, ...) of the last
// answer, in order; none where it is absent. Each value is the bytes as they
// came where WinHTTP gives them, else its rendering in UTF-8.
std::vector<std::string> header_values(HINTERNET request, DWORD query);

// The last answer's status code and reason phrase, into `reply`.
void read_status(HINTERNET request, HopReply& reply);

// The schemes a 407 answer offers.
OfferedSchemes offered_schemes(HINTERNET request);

// Whether the request holds a TLS session with the site: then its answer came
// through the tunnel from the site, not from the proxy answering CONNECT.
bool site_session_open(HINTERNET request);

DWORD winhttp_scheme(ProxyAuthScheme scheme);

}  // namespace tianqi::platform::windows
