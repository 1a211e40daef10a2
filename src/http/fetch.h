#pragma once

// The program's one GET, hop by hop: the rules live here, the platform's
// transport moves each hop's bytes.

#include <optional>
#include <string>

#include "http/environment.h"
#include "http/http.h"
#include "http/proxy_choice.h"
#include "http/system_proxy.h"
#include "http/time_budget.h"
#include "http/url.h"
#include "platform/hop_transport.h"

namespace tianqi::http {

// What the transport is asked to do for one hop.
struct Hop {
  std::string url;  // as it goes out: escaped, fragment dropped
  Url parts;        // of `url`: http or https, a host, the path from '/'
  ProxyChoice proxy;
};

// What one hop brought back. Headers are as sent, every value of one sent
// twice joined into one list (nullopt: absent); the body is the raw bytes,
// content coding and all.
struct HopAnswer {
  Status status;
  std::optional<std::string> location;
  std::optional<std::string> content_encoding;
  std::optional<std::string> transfer_encoding;
  std::optional<std::string> content_length;
  std::string body;
  bool body_complete = true;  // false: the connection ended before the body did
};

// The GET of `url`, sent as encode_request_url gives it: each hop's proxy
// chosen (where no variable speaks, the system's settings through
// SystemProxyRule), each hop exchanged over `transport` (exchange_hop), redirects followed, the
// body's length checked and its content coding undone, all within one time budget. Returns the last
// hop's status and its body, whatever the status code. Throws RequestError naming the address and
// the cause, never a user name or password.
Response fetch(const std::string& url, platform::HopTransport& transport,
               const EnvironmentLookup& lookup = process_environment,
               bool names_ignore_case = false);

// The same over this system's transport, the process's environment read as
// the system names its variables.
Response fetch(const std::string& url);

}  // namespace tianqi::http
