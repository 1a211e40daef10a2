#pragma once

// What both transports do alike while they move one hop's bytes: a hop
// handed down as the platform's request and its reply read back, the
// codings they ask for, the body's cap, how long a hop watched from outside
// may take, and what a failed hop is called and counts as.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/fetch.h"
#include "http/http.h"
#include "http/proxy_login.h"
#include "http/time_budget.h"
#include "platform/hop_transport.h"

namespace tianqi::http {

// The Accept-Encoding value of every request: the codings decode_content undoes.
inline constexpr char accept_encoding[] = "gzip, deflate";

// Throws RequestError when a body of `bytes` would pass the cap.
void check_body_size(std::size_t bytes);

// How a hop reaches the site: through the proxy a variable names, through
// the one the system's settings chose, or directly.
HopRoute route_of(const ProxyChoice& proxy);

// Throws RequestError, naming the proxy without its credentials, when the
// hop's proxy has a scheme outside `spoken`, the schemes the transport speaks
// to a proxy.
void check_proxy_scheme(const ProxyChoice& proxy, const std::vector<std::string>& spoken);

// "cannot connect to proxy HOST:PORT" when the hop goes through a proxy, else
// "cannot connect to HOST:PORT", followed by `why`.
std::string cannot_connect(const Hop& hop, std::string_view why = "");

// How far a hop had come when a wait ran out.
enum class HopStage {
  connecting,     // no connection yet (to the proxy, or to the site)
  tls_handshake,  // connected, the site's TLS handshake unfinished
  answer,         // the request sent, the answer awaited or arriving
};

// How far a hop had come, from what its system saw: whether a connection was
// made and, for an https hop, whether the site's TLS handshake finished.
HopStage stage_reached(bool https, bool connected, bool handshake_done);

// What a transport saw of a hop that failed.
using platform::HopFailure;

// The error for a hop that failed at `now`: a wait that ran out is named by
// how far the hop came (stage_reached, wait_ran_out); an end that could not
// be connected to, by cannot_connect and the system's words; any other
// failure, by the system's words alone. Its kind follows failure_kind.
RequestError hop_failed(const Hop& hop, const HopFailure& failure, const TimeBudget& budget,
                        TimeBudget::Clock::time_point now);

// How far past its system's own connect time-out a hop that is watched from
// outside may run while connecting, so that the system names a connection
// that does not come.
inline constexpr std::chrono::seconds connect_slack{1};

// The moment a watcher gives up on a hop that starts connecting at `now`.
TimeBudget::Clock::time_point connect_deadline(const TimeBudget& budget,
                                               TimeBudget::Clock::time_point now);

// A header sent more than once is one list, as HTTP reads it: `value` joins
// the values before it after ", ".
void append_header_value(std::optional<std::string>& list, std::string_view value);

// The failure of a wait that ran out at `now`: the whole time spent, else the
// connection or the TLS handshake not made within the connect limit, else
// the answer stalled.
std::string wait_ran_out(const Hop& hop, HopStage stage, const TimeBudget& budget,
                         TimeBudget::Clock::time_point now);

// One hop over `transport`: `hop` handed down as the platform's request,
// its proxy first checked against the schemes the transport speaks; while it
// runs, the transport asks `budget` (a copy, for work that may outlive the
// hop, counted back when it ends), follows and choose_proxy_login. The reply
// comes back with every value of a header joined into one list
// (append_header_value) and a body over the cap refused; a failure the
// transport reports is named by hop_failed.
HopAnswer exchange_hop(platform::HopTransport& transport, const Hop& hop, TimeBudget& budget);

}  // namespace tianqi::http
