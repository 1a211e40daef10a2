#include "http/transport_rules.h"

#include "http/http.h"
#include "http/url.h"

namespace tianqi::http {
namespace {

std::string port_of(const Hop& hop) {
  if (hop.parts.port && !hop.parts.port->empty()) return *hop.parts.port;
  return hop.parts.scheme == "https" ? "443" : "80";
}

}  // namespace

void check_body_size(std::size_t bytes) {
  if (bytes > max_body_bytes) throw RequestError(body_too_large());
}

HopRoute route_of(const ProxyChoice& proxy) {
  if (!proxy.address) return HopRoute::direct;
  return proxy.from_environment ? HopRoute::environment_proxy : HopRoute::system_proxy;
}

void check_proxy_scheme(const ProxyChoice& proxy, std::initializer_list<std::string_view> spoken) {
  if (!proxy.address) return;
  for (const std::string_view scheme : spoken) {
    if (proxy.address->scheme == scheme) return;
  }
  std::string names;
  for (const std::string_view scheme : spoken) {
    names += (names.empty() ? "" : ", ") + std::string(scheme);
  }
  throw RequestError("proxy \"" + proxy.address->url() + "\": only " + names +
                     " proxies are supported");
}

std::string cannot_connect(const Hop& hop, std::string_view why) {
  if (hop.proxy.address) {
    return "cannot connect to proxy " + hop.proxy.address->shown() + std::string(why);
  }
  return "cannot connect to " + host_and_port(hop.parts.host, port_of(hop)) + std::string(why);
}

HopStage stage_reached(bool https, bool connected, bool handshake_done) {
  if (!connected) return HopStage::connecting;
  return https && !handshake_done ? HopStage::tls_handshake : HopStage::answer;
}

RequestError hop_failed(const Hop& hop, const HopFailure& failure, const TimeBudget& budget,
                        TimeBudget::Clock::time_point now) {
  const bool at_proxy = hop.proxy.address.has_value();
  switch (failure.fault) {
    case HopFault::timed_out: {
      const HopStage stage =
          stage_reached(hop.parts.scheme == "https", failure.connected, failure.handshake_done);
      const std::string what = wait_ran_out(hop, stage, budget, now);
      // The whole time spent is a time-out wherever the hop had come.
      const bool connected = failure.connected || what == out_of_time();
      return {what, failure.fault, at_proxy, connected};
    }
    case HopFault::no_route:
    case HopFault::connection_refused:
    case HopFault::no_connection:
      return {cannot_connect(hop, failure.detail.empty() ? "" : ": " + failure.detail),
              failure.fault, at_proxy};
    default:
      return {failure.detail, failure.fault, at_proxy};
  }
}

TimeBudget::Clock::time_point connect_deadline(const TimeBudget& budget,
                                               TimeBudget::Clock::time_point now) {
  return now + budget.connect_wait(now) + connect_slack;
}

void append_header_value(std::optional<std::string>& list, std::string_view value) {
  list = list ? *list + ", " + std::string(value) : std::string(value);
}

std::string wait_ran_out(const Hop& hop, HopStage stage, const TimeBudget& budget,
                         TimeBudget::Clock::time_point now) {
  if (budget.timed_out(now) == out_of_time()) return out_of_time();
  const std::string within = " within " + std::to_string(connect_timeout_seconds) + " s";
  switch (stage) {
    case HopStage::connecting:
      return cannot_connect(hop, ": no connection" + within);
    case HopStage::tls_handshake:
      return "no TLS handshake with " + host_and_port(hop.parts.host, port_of(hop)) + within;
    case HopStage::answer:
      break;
  }
  return stalled();
}

}  // namespace tianqi::http
