/*
 * Carries one hop over a platform transport and turns what comes back into an answer or an error.
 * exchange_hop checks the proxy's scheme, hands down the request with a BudgetRules object that
 * answers the transport's questions meanwhile, and reads the reply through answer_of. A HopFailure
 * caught there goes to hop_failed, which words a time-out by how far the hop had come. The budget
 * is copied into the rules and written back after the exchange returns.
 */
#include "http/transport_rules.h"

#include <memory>
#include <utility>

#include "http/http.h"
#include "http/proxy_login.h"
#include "http/redirect.h"
#include "http/url.h"

namespace tianqi::http {
namespace {

std::string port_of(const Hop& hop) {
  if (hop.parts.port && !hop.parts.port->empty()) return *hop.parts.port;
  return hop.parts.scheme == "https" ? "443" : "80";
}

// Decides both whose answer a reply is taken for in answer_of and what choose_proxy_login is told
// about the hop.
bool tunnelled(const Hop& hop) {
  return hop.parts.scheme == "https" && hop.proxy.address.has_value();
}

// Gives nullopt where the header never came, which keeps that apart from a header sent with an
// empty value.
std::optional<std::string> joined(const std::vector<std::string>& values) {
  std::optional<std::string> list;
  for (const std::string& value : values) append_header_value(list, value);
  return list;
}

// What a transport asks while a hop runs, answered on the hop's own copy of
// the budget.
class BudgetRules : public platform::HopRules {
 public:
  // Takes what it needs by value and keeps no reference to the hop or to the caller's budget, so a
  // transport may hold the object after the hop has ended.
  BudgetRules(const Hop& hop, const TimeBudget& budget)
      : budget(budget),
        route_(route_of(hop.proxy)),
        proxy_has_credentials_(hop.proxy.address && hop.proxy.address->user),
        tunnelled_(tunnelled(hop)) {}

  std::chrono::milliseconds connect_wait(platform::Clock::time_point now) const override {
    return budget.connect_wait(now);
  }
  std::chrono::milliseconds transfer_wait(platform::Clock::time_point now) const override {
    return budget.transfer_wait(now);
  }
  std::chrono::milliseconds time_left(platform::Clock::time_point now) const override {
    return budget.left(now);
  }
  platform::Clock::time_point connect_deadline(platform::Clock::time_point now) const override {
    return http::connect_deadline(budget, now);
  }
  void received(std::size_t bytes, platform::Clock::time_point now) override {
    budget.received(bytes, now);
  }
  bool ends_after_head(int status, const std::vector<std::string>& location) const override {
    // Several Location values reach follows as one joined list, the same text that answer_of puts
    // in the answer.
    return follows(status, joined(location));
  }
  ProxyLogin proxy_login(int status, const OfferedSchemes& offered, int logins_so_far,
                         bool from_inside_tunnel) const override {
    return choose_proxy_login({status, offered, route_, proxy_has_credentials_, logins_so_far,
                               tunnelled_, from_inside_tunnel});
  }

  // Public so that exchange_hop can read back what received has counted.
  TimeBudget budget;

 private:
  HopRoute route_;
  bool proxy_has_credentials_;
  bool tunnelled_;
};

platform::HopRequest request_of(const Hop& hop) {
  platform::HopRequest request;
  request.url = hop.url;
  request.https = hop.parts.scheme == "https";
  request.host = hop.parts.host;
  // 0 stands for a port that port_number refuses.
  request.port = port_number(port_of(hop)).value_or(0);
  request.path = hop.parts.path;
  if (const std::optional<ProxyAddress>& proxy = hop.proxy.address) {
    request.proxy = platform::HopProxy{proxy->url(), proxy->shown(), proxy->user, proxy->password};
  }
  request.accept_encoding = accept_encoding;
  request.max_body_bytes = max_body_bytes;
  return request;
}

// The reply as the answer fetch reads; throws RequestError for a body the
// transport stopped at the cap.
HopAnswer answer_of(const Hop& hop, platform::HopReply reply) {
  HopAnswer answer;
  answer.status = {reply.status, std::move(reply.reason)};
  // Outside a tunnel the answer may be the proxy's own.
  answer.status.through_proxy = hop.proxy.address.has_value() && !tunnelled(hop);
  answer.location = joined(reply.location);
  answer.content_encoding = joined(reply.content_encoding);
  answer.transfer_encoding = joined(reply.transfer_encoding);
  answer.content_length = joined(reply.content_length);
  // A body over the cap ends the hop with an error, while one cut short is kept and only marked
  // incomplete, which leaves the decision to the caller.
  switch (reply.body_end) {
    case platform::BodyEnd::over_cap:
      throw RequestError(body_too_large());
    case platform::BodyEnd::announced_over_cap:
      // Relies on content_length being joined above, since the message quotes it.
      throw RequestError(
          length_over_cap(text::quoted_or(answer.content_length.value_or(""), "so many")));
    case platform::BodyEnd::cut_short:
      answer.body_complete = false;
      break;
    case platform::BodyEnd::complete:
      break;
  }
  answer.body = std::move(reply.body);
  return answer;
}

}  // namespace

void check_body_size(std::size_t bytes) {
  // A body of exactly max_body_bytes still passes.
  if (bytes > max_body_bytes) throw RequestError(body_too_large());
}

HopRoute route_of(const ProxyChoice& proxy) {
  if (!proxy.address) return HopRoute::direct;
  return proxy.from_environment ? HopRoute::environment_proxy : HopRoute::system_proxy;
}

void check_proxy_scheme(const ProxyChoice& proxy, const std::vector<std::string>& spoken) {
  if (!proxy.address) return;
  for (const std::string& scheme : spoken) {
    if (proxy.address->scheme == scheme) return;
  }
  // Joins the schemes for the message: "http" and "https" become "http, https".
  std::string names;
  for (const std::string& scheme : spoken) names += (names.empty() ? "" : ", ") + scheme;
  throw RequestError("proxy \"" + proxy.address->url() + "\": only " + names +
                     " proxies are supported");
}

std::string cannot_connect(const Hop& hop, std::string_view why) {
  if (hop.proxy.address) {
    return "cannot connect to proxy " + hop.proxy.address->shown() + std::string(why);
  }
  return "cannot connect to " + host_and_port(hop.parts.host, port_of(hop)) + std::string(why);
}

// The handshake counts only for a connected https hop; a plain http hop goes from connecting
// straight to the answer.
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
      // The colon is added only where the system gave words, so that a message without them does
      // not end in a bare ": ".
      return {cannot_connect(hop, failure.detail.empty() ? "" : ": " + failure.detail),
              failure.fault, at_proxy};
    default:
      return {failure.detail, failure.fault, at_proxy};
  }
}

TimeBudget::Clock::time_point connect_deadline(const TimeBudget& budget,
                                               TimeBudget::Clock::time_point now) {
  // Follows what is left of the total: with 300 ms left, if that is under the connect limit, the
  // deadline is 1.3 s from `now`. With nothing left, connect_wait throws and there is no deadline.
  return now + budget.connect_wait(now) + connect_slack;
}

void append_header_value(std::optional<std::string>& list, std::string_view value) {
  // An empty first value already makes a list, so "" followed by "a" gives ", a".
  list = list ? *list + ", " + std::string(value) : std::string(value);
}

std::string wait_ran_out(const Hop& hop, HopStage stage, const TimeBudget& budget,
                         TimeBudget::Clock::time_point now) {
  // The spent total is named first, whatever the stage. timed_out returns only text, so the case
  // is told by comparing it with out_of_time.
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

HopAnswer exchange_hop(platform::HopTransport& transport, const Hop& hop, TimeBudget& budget) {
  // Checked before the exchange starts, so that a proxy the transport cannot speak to is refused
  // without running the hop.
  check_proxy_scheme(hop.proxy, transport.proxy_schemes());
  const auto rules = std::make_shared<BudgetRules>(hop, budget);
  try {
    platform::HopReply reply = transport.exchange(request_of(hop), rules);
    // The counts go back before the reply is read, so they are kept even when answer_of throws.
    // After a HopFailure the caller's budget stays as it was; the total is still judged correctly,
    // because both copies have the same start.
    budget = rules->budget;
    return answer_of(hop, std::move(reply));
  } catch (const HopFailure& failure) {
    throw hop_failed(hop, failure, budget, TimeBudget::Clock::now());
  }
}

}  // namespace tianqi::http
