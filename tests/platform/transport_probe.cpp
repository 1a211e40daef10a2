// transport_probe URL: one hop to URL over this system's transport, its proxy
// chosen as the program chooses it, handed down and read back as
// exchange_hop does for every hop, and the answer printed one fact a line, in ASCII (the body in
// hex), for the transport contract test. Exits 0 with the answer, 1 with the failure.

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "http/fetch.h"
#include "http/transport_rules.h"
#include "http/url.h"
#include "platform/hop_transport.h"

namespace {

using namespace tianqi::http;

// A value that matches no case also leaves the switch and prints as "other", so the line always
// has a word.
const char* kind_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::unreachable:
      return "unreachable";
    case FailureKind::proxy_unreachable:
      return "proxy_unreachable";
    case FailureKind::timed_out:
      return "timed_out";
    case FailureKind::other:
      break;
  }
  return "other";
}

const char* fault_name(HopFault fault) {
  switch (fault) {
    case HopFault::none:
      return "none";
    case HopFault::name_not_resolved:
      return "name_not_resolved";
    case HopFault::no_route:
      return "no_route";
    case HopFault::connection_refused:
      return "connection_refused";
    case HopFault::no_connection:
      return "no_connection";
    case HopFault::timed_out:
      return "timed_out";
    case HopFault::tls_failed:
      return "tls_failed";
    case HopFault::other:
      break;
  }
  return "other";
}

// Two digits a byte, high half first: 0xE6 gives 14 and 6, so "e6". Where char is signed that byte
// is negative, and without the cast the shift would index before the table.
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// "-" stands for a missing value, while an empty one prints nothing after the space, so a reader
// can tell the two apart.
void print(const char* name, const std::optional<std::string>& value) {
  std::printf("%s %s\n", name, value ? hex(*value).c_str() : "-");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: transport_probe URL\n");
    return 2;
  }
  const std::string url = argv[1];
  const std::unique_ptr<tianqi::platform::HopTransport> transport =
      tianqi::platform::make_transport(user_agent);
  // The budget starts before the proxy is looked up, so the lookup and the exchange draw on the
  // same one.
  TimeBudget budget(TimeBudget::Clock::now());
  try {
    Hop hop{
        url, split_request_url(url),
        choose_proxy(url, process_environment, tianqi::platform::environment_names_ignore_case())};
    // The system's proxy is asked for only when the choice did not come from the environment.
    if (!hop.proxy.from_environment) {
      SystemProxyRule system_proxy(*transport);
      // One reading of the clock serves both arguments below, so the wait is worked out for the
      // same moment the lookup is given.
      const auto now = TimeBudget::Clock::now();
      hop.proxy.address = system_proxy.address_for(url, hop.parts.scheme, hop.parts.host, now,
                                                   budget.transfer_wait(now));
    }
    const HopAnswer answer = exchange_hop(*transport, hop, budget);
    // Nothing is printed until the exchange has returned, so a hop that fails prints its fault
    // lines without half an answer before them.
    std::printf("status %d\n", answer.status.code);
    print("reason", answer.status.reason);
    std::printf("through_proxy %d\n", answer.status.through_proxy ? 1 : 0);
    print("location", answer.location);
    print("content_encoding", answer.content_encoding);
    print("transfer_encoding", answer.transfer_encoding);
    print("content_length", answer.content_length);
    print("body", answer.body);
    std::printf("body_complete %d\n", answer.body_complete ? 1 : 0);
    return 0;
  } catch (const RequestError& error) {
    std::printf("fault %s\n", fault_name(error.fault()));
    std::printf("kind %s\n", kind_name(error.kind()));
    std::printf("at_proxy %d\n", error.at_proxy() ? 1 : 0);
    // In hex, a message with line breaks or non-ASCII text still takes one ASCII line.
    print("message", std::string(error.what()));
    return 1;
  } catch (const std::exception& error) {
    // Other exceptions go to standard error with code 2, as wrong usage does, which keeps them
    // apart from a hop's own failure, code 1.
    std::fprintf(stderr, "transport_probe: %s\n", error.what());
    return 2;
  }
}
