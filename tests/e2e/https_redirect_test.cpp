// The forecast website may answer an http:// address with a redirect to
// https://. The program follows it to a site whose certificate chains to a
// root of the system's own store, which it trusts with nothing configured:
// on Linux the CA bundle of Debian's ca-certificates
// (/etc/ssl/certs/ca-certificates.crt, libcurl's default), on Windows the
// machine's root store. Here the test's own authority stands in that store:
// on Linux it is bound over the bundle's path in a mount namespace of the
// program's own, under Wine it is added to the prefix's root store.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "fake_site.h"
#include "program_output.h"
#include "program_runner.h"
#include "tls_front.h"
#include "trusted_authority.h"

namespace tianqi::test {
namespace {

constexpr char kSystemBundle[] = "/etc/ssl/certs/ca-certificates.crt";

// Runs the rest of the command in a mount namespace where the system's CA
// bundle holds `authority` alone (another user gets a user namespace too,
// in which it may mount).
std::vector<std::string> with_system_bundle(const std::string& authority) {
  std::vector<std::string> wrapper = {"/usr/bin/unshare", "-m"};
  if (geteuid() != 0) wrapper.push_back("-r");
  const std::vector<std::string> rest = {
      "/bin/sh", "-c", std::string("mount --bind \"$0\" ") + kSystemBundle + " && exec \"$@\"",
      authority};
  wrapper.insert(wrapper.end(), rest.begin(), rest.end());
  return wrapper;
}

struct RedirectCase {
  const char* name;
  bool https_through_proxy;  // https_proxy names the proxy too: the https hop is a tunnel
};

void PrintTo(const RedirectCase& c, std::ostream* out) { *out << c.name; }

const RedirectCase kRedirectCases[] = {
    {"https_direct", false},
    {"https_through_proxy_tunnel", true},
};

class HttpsRedirectTest : public E2eTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(HttpsRedirectTest, FollowsToASiteTheSystemTrusts) {
  const RedirectCase& c = GetParam();
  FakeSite https_site;  // the plain side of the TLS site
  https_site.serve(page_path(kCode), Response::page(data_file("sample-7d.html")));
  TlsFront front(https_site.port());
  RunOptions options;
  std::optional<TrustedAuthority> root_store;
  if (program_under_test().windows) {
    root_store.emplace(front.authority_pem(), front.authority_der(), dir_);
  } else {
    const std::string authority = (scratch_->path() / "system-bundle.pem").string();
    write_bytes(authority, front.authority_pem());
    options.wrapper = with_system_bundle(authority);
  }
  // A name, not the proxy's own address: Wine's WinHTTP will not tunnel to that.
  const std::string https_url =
      "https://localhost:" + std::to_string(front.port()) + page_path(kCode);
  site_.serve(page_path(kCode), Response::redirect(https_url, 301));
  if (c.https_through_proxy) {
    site_.tunnel_to(front.port());
    options.env.push_back("https_proxy=" + site_.proxy_url());
  }
  write_default_config();

  const RunResult r = run(options);

  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.ends_with(join_lines(sample_success_lines()))) << r.out;
  ASSERT_TRUE(std::filesystem::exists(path(kForecastFileName))) << r.out;
  EXPECT_EQ(read_file(kForecastFileName), sample_forecast_file());
  // What was read came through TLS: the https site got the request.
  const auto inside = https_site.requests();
  ASSERT_EQ(inside.size(), 1u) << r.err;
  EXPECT_EQ(inside[0].path, page_path(kCode));
  std::size_t tunnels = 0;
  for (const ReceivedRequest& request : site_.requests()) tunnels += request.method == "CONNECT";
  EXPECT_EQ(tunnels, c.https_through_proxy ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Hops, HttpsRedirectTest, ::testing::ValuesIn(kRedirectCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tianqi::test
