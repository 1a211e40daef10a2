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

RequestError cannot_connect(const Hop& hop, std::string_view why) {
  if (hop.proxy.address) {
    return RequestError("cannot connect to proxy " + hop.proxy.address->shown() + std::string(why),
                        FailureKind::proxy_unreachable);
  }
  return RequestError(
      "cannot connect to " + host_and_port(hop.parts.host, port_of(hop)) + std::string(why),
      FailureKind::unreachable);
}

RequestError name_not_resolved(std::string_view what) {
  return RequestError(std::string(what), FailureKind::unreachable);
}

HopStage stage_reached(bool https, bool connected, bool handshake_done) {
  if (!connected) return HopStage::connecting;
  return https && !handshake_done ? HopStage::tls_handshake : HopStage::answer;
}

void append_header_value(std::optional<std::string>& list, std::string_view value) {
  list = list ? *list + ", " + std::string(value) : std::string(value);
}

RequestError wait_ran_out(const Hop& hop, HopStage stage, const TimeBudget& budget,
                          TimeBudget::Clock::time_point now) {
  if (budget.timed_out(now) == out_of_time()) {
    return RequestError(out_of_time(), FailureKind::timed_out);
  }
  const std::string within = " within " + std::to_string(connect_timeout_seconds) + " s";
  switch (stage) {
    case HopStage::connecting: {
      const RequestError failure = cannot_connect(hop, ": no connection" + within);
      return RequestError(failure.what(), hop.proxy.address ? FailureKind::proxy_unreachable
                                                            : FailureKind::timed_out);
    }
    case HopStage::tls_handshake:
      return RequestError(
          "no TLS handshake with " + host_and_port(hop.parts.host, port_of(hop)) + within,
          FailureKind::timed_out);
    case HopStage::answer:
      break;
  }
  return RequestError(stalled(), FailureKind::timed_out);
}

}  // namespace tianqi::http
