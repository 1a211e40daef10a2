// What each system's transport promises http/fetch for one hop, one table run
// against the libcurl transport on Linux and the WinHTTP one under Wine
// (transport_probe, built for each): the status, every value of a repeated
// header, the body's bytes as they came, a redirect's hop ended after its
// head, the proxy asked even for a loopback site, and what a failure counts as.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e_fixture.h"
#include "fake_site.h"
#include "loopback_ports.h"
#include "program_runner.h"

namespace tianqi::test {
namespace {

using Facts = std::map<std::string, std::string>;

// The facts transport_probe printed, hex values decoded ("-" stays: absent).
Facts facts_of(const std::string& out) {
  Facts facts;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string name = line.substr(0, space);
    std::string value = line.substr(space + 1);
    const bool hex = name != "status" && name != "through_proxy" && name != "body_complete" &&
                     name != "fault" && name != "kind" && name != "at_proxy";
    if (hex && value != "-") {
      std::string bytes;
      for (size_t at = 0; at + 1 < value.size(); at += 2) {
        bytes += static_cast<char>(std::stoi(value.substr(at, 2), nullptr, 16));
      }
      value = bytes;
    }
    facts[name] = value;
  }
  return facts;
}

struct ContractCase {
  const char* name;
  std::string answer;            // the raw answer to GET /hop, held open after it
  const char* url;               // "{site}" and "{closed}" stand for ports of 127.0.0.1
  const char* proxy;             // the hop's http_proxy; "" for none
  Facts expected;                // "message": words it contains
  const char* target = nullptr;  // as the site received it; nullptr: not asked
  // Set where WinHTTP cannot report the fact: names the gap.
  const char* winhttp_gap = nullptr;
};

const ContractCase kContractCases[] = {
    {"status_reason_and_headers_absent",
     "HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nnope!",
     "http://{site}/hop",
     "",
     {{"status", "404"},
      {"reason", "Not Found"},
      {"through_proxy", "0"},
      {"location", "-"},
      {"content_encoding", "-"},
      {"transfer_encoding", "-"},
      {"content_length", "5"},
      {"body", "nope!"},
      {"body_complete", "1"}},
     "/hop"},
    {"every_value_of_a_repeated_header",
     "HTTP/1.1 200 OK\r\nLocation: /a\r\nLocation: /b\r\nContent-Encoding: x-one\r\n"
     "Content-Encoding: x-two\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nok",
     "http://{site}/hop",
     "",
     {{"status", "200"},
      {"location", "/a, /b"},
      {"content_encoding", "x-one, x-two"},
      {"content_length", "2, 2"},
      {"body", "ok"}},
     "/hop"},
    {"body_bytes_as_they_came",
     "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 8\r\n\r\n" +
         std::string("\x1f\x8b\x00\xffraw!", 8),
     "http://{site}/hop",
     "",
     {{"content_encoding", "gzip"}, {"body", std::string("\x1f\x8b\x00\xffraw!", 8)}},
     "/hop"},
    {"chunks_joined",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
     "http://{site}/hop",
     "",
     {{"transfer_encoding", "chunked"}, {"content_length", "-"}, {"body", "abcde"}},
     "/hop"},
    // The body of a redirect would end only when the connection closes,
    // which it never does: the hop ends after the head.
    {"redirect_ends_after_its_head",
     "HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 1000\r\n\r\nmore to come",
     "http://{site}/hop",
     "",
     {{"status", "302"}, {"location", "/next"}},
     "/hop"},
    // Windows' WinHTTP goes past a proxy to loopback hosts unless told not to.
    // (Wine's writes the request line in origin form where the proxy's host
    // is the site's: request_test's LoopbackSiteIsAskedThroughTheProxy.)
    {"loopback_site_through_the_proxy",
     "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
     "http://localhost:{closed_port}/hop",
     "http://{site}",
     {{"status", "200"}, {"through_proxy", "1"}, {"body", "ok"}},
     "http://localhost:{closed_port}/hop"},
    {"refused_site",
     "",
     "http://{closed}/hop",
     "",
     {{"kind", "unreachable"}, {"at_proxy", "0"}, {"message", "cannot connect to {closed}"}}},
    {"refused_proxy",
     "",
     "http://forecast.tianqi-check.net/hop",
     "http://{closed}",
     {{"kind", "proxy_unreachable"},
      {"at_proxy", "1"},
      {"message", "cannot connect to proxy {closed}"}}},
    {"name_not_resolved",
     "",
     "http://no-such-host.invalid/hop",
     "",
     {{"fault", "name_not_resolved"}, {"kind", "unreachable"}, {"at_proxy", "0"}}},
    // No route leads off loopback in the test's network namespace.
    {"no_route",
     "",
     "http://192.0.2.1:9/hop",
     "",
     {{"fault", "no_route"}, {"kind", "unreachable"}, {"message", "cannot connect to 192.0.2.1:9"}},
     nullptr,
     "WinHTTP reports every connection it could not make as error 12029, without the cause"},
};

class TransportContractTest : public E2eTest, public ::testing::WithParamInterface<ContractCase> {};

TEST_P(TransportContractTest, HopReportsWhatCame) {
  const ContractCase& c = GetParam();
  if (c.winhttp_gap && program_under_test().windows) GTEST_SKIP() << c.winhttp_gap;
  ClosedPort closed;
  const std::map<std::string, std::uint16_t> ports = {{"site", site_.port()},
                                                      {"closed", closed.port()}};
  const auto fill = [&](const std::string& text) {
    std::string filled = with_ports(text, ports);
    const std::string key = "{closed_port}";
    if (const size_t at = filled.find(key); at != std::string::npos) {
      filled.replace(at, key.size(), std::to_string(closed.port()));
    }
    return filled;
  };
  Response raw;
  raw.body = c.answer;
  raw.fault = Fault::raw_held_open;
  site_.serve("/hop", raw);

  const RunResult r = run({.args = {fill(c.url)},
                           .http_proxy = fill(c.proxy),
                           .time_limit = std::chrono::seconds(15),
                           .program = program_under_test().transport_probe});

  const Facts facts = facts_of(r.out);
  EXPECT_EQ(r.exit_status, c.answer.empty() ? 1 : 0) << r.out << r.err;
  for (const auto& [name, value] : c.expected) {
    const auto found = facts.find(name);
    ASSERT_NE(found, facts.end()) << name << " missing:\n" << r.out << r.err;
    if (name == "message") {
      EXPECT_NE(found->second.find(fill(value)), std::string::npos) << found->second;
    } else {
      EXPECT_EQ(found->second, value) << name;
    }
  }
  std::vector<std::string> targets;
  for (const ReceivedRequest& q : site_.requests()) targets.push_back(q.target);
  EXPECT_EQ(targets,
            c.target ? std::vector<std::string>{fill(c.target)} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Hops, TransportContractTest, ::testing::ValuesIn(kContractCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tianqi::test
