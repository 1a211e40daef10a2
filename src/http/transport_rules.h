#pragma once

// What both transports do alike while they move one hop's bytes: the
// codings they ask for, the body's cap, and what a failed hop is called.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "http/fetch.h"
#include "http/http.h"
#include "http/time_budget.h"

namespace tianqi::http {

// The Accept-Encoding value of every request: the codings decode_content undoes.
inline constexpr char accept_encoding[] = "gzip, deflate";

// Throws RequestError when a body of `bytes` would pass the cap.
void check_body_size(std::size_t bytes);

// Throws RequestError, naming the proxy without its credentials, when the
// hop's proxy has a scheme outside `spoken`, the schemes the transport speaks
// to a proxy.
void check_proxy_scheme(const ProxyChoice& proxy, std::initializer_list<std::string_view> spoken);

// "cannot connect to proxy HOST:PORT" when the hop goes through a proxy
// (FailureKind::proxy_unreachable), else "cannot connect to HOST:PORT"
// (FailureKind::unreachable), followed by `why`.
RequestError cannot_connect(const Hop& hop, std::string_view why = "");

// A host name, of the site or of the proxy, that does not resolve.
RequestError name_not_resolved(std::string_view what);

// How far a hop had come when a wait ran out.
enum class HopStage {
  connecting,     // no connection yet (to the proxy, or to the site)
  tls_handshake,  // connected, the site's TLS handshake unfinished
  answer,         // the request sent, the answer awaited or arriving
};

// How far a hop had come, from what its system saw: whether a connection was
// made and, for an https hop, whether the site's TLS handshake finished.
HopStage stage_reached(bool https, bool connected, bool handshake_done);

// A header sent more than once is one list, as HTTP reads it: `value` joins
// the values before it after ", ".
void append_header_value(std::optional<std::string>& list, std::string_view value);

// The failure of a wait that ran out at `now`: the whole time spent, else the
// connection or the TLS handshake not made within the connect limit, else
// the answer stalled. A proxy that takes no connection is a proxy the hop
// cannot reach; every other wait that runs out is FailureKind::timed_out.
RequestError wait_ran_out(const Hop& hop, HopStage stage, const TimeBudget& budget,
                          TimeBudget::Clock::time_point now);

}  // namespace tianqi::http
