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

namespace tianqi::http {

// What the transport is asked to do for one hop.
struct Hop {
  std::string url;  // as it goes out: escaped, fragment dropped
  Url parts;        // of `url`: http or https, a host, the path from '/'
  ProxyChoice proxy;
};

// What one hop brought back. Headers are as sent (nullopt: absent); the body
// is the raw bytes, content coding and all.
struct HopAnswer {
  Status status;
  std::optional<std::string> location;
  std::optional<std::string> content_encoding;
  std::optional<std::string> transfer_encoding;
  std::optional<std::string> content_length;
  std::string body;
  bool body_complete = true;  // false: the connection ended before the body did
};

// One hop: connect (TLS and proxy tunnel included) through `hop.proxy`,
// exactly as chosen (no proxy of the system's own, no bypass of its own),
// send a GET with "Accept-Encoding: gzip, deflate", and bring back the
// answer, every wait within what `budget` has left. The body of an answer
// that redirects need not be read. Throws RequestError for a hop that
// brought no answer (hop_failed, from what the system saw), and for a body
// over max_body_bytes. A system with proxy settings of its own (Windows)
// also reads them, as a SystemProxySource.
class Transport : public SystemProxySource {
 public:
  virtual ~Transport() = default;
  virtual HopAnswer exchange(const Hop& hop, TimeBudget& budget) = 0;
};

// The GET of `url`, sent as encode_request_url gives it: each hop's proxy
// chosen (where no variable speaks, the system's settings through
// SystemProxyRule), redirects followed, the body's length checked and its content
// coding undone, all within one time budget. Returns the last hop's status
// and its body, whatever the status code. Throws RequestError naming the
// address and the cause, never a user name or password.
Response fetch(const std::string& url, Transport& transport,
               const EnvironmentLookup& lookup = process_environment,
               bool names_ignore_case = false);

}  // namespace tianqi::http
