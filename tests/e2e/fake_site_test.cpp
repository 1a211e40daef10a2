// The fake site itself: each response kind and fault must reach a client as
// intended, or the end-to-end tests would pass or fail for the wrong reason.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "fake_site.h"

namespace tianqi::test {
namespace {

struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

// libcurl as an independent client, through the site as proxy like the program.
Fetched fetch(const FakeSite& site, const std::string& path, long timeout_ms = 10'000,
              long max_redirects = 5) {
  CURL* curl = curl_easy_init();
  Fetched result;
  const std::string url = "http://site.invalid" + path;
  const std::string proxy = site.proxy_url();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, max_redirects);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  result.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_cleanup(curl);
  return result;
}

const std::string kPage = "<html><body><ul class=\"t clearfix\"><li>页面</li></ul></body></html>";

Response with(Response r, const std::function<void(Response&)>& change) {
  change(r);
  return r;
}

struct WireCase {
  const char* name;
  Response response;
  CURLcode code;
  long status;               // checked when the transfer succeeds
  std::string body;          // expected body, or its end after generated filler
  std::size_t body_size;     // expected size of a body that starts with filler, else 0
  std::size_t requests = 1;  // requests the site saw
};

class FakeSiteWireTest : public ::testing::TestWithParam<WireCase> {};

TEST_P(FakeSiteWireTest, ClientSeesWhatWasConfigured) {
  const WireCase& c = GetParam();
  FakeSite site;
  site.serve("/p", c.response);
  site.serve("/target", Response::page(kPage));
  site.serve("/loop", Response::redirect("/loop"));

  const Fetched got = fetch(site, "/p", 2'000);

  EXPECT_EQ(got.code, c.code) << curl_easy_strerror(got.code);
  if (c.code == CURLE_OK) {
    EXPECT_EQ(got.status, c.status);
    if (c.body_size == 0) {
      EXPECT_EQ(got.body, c.body);
    } else {
      EXPECT_EQ(got.body.size(), c.body_size);
      EXPECT_TRUE(got.body.starts_with("<p class=\"filler\">")) << got.body.substr(0, 80);
      EXPECT_TRUE(got.body.ends_with(c.body)) << got.body.substr(got.body.size() - 80);
    }
  }
  EXPECT_EQ(site.requests().size(), c.requests);
}

constexpr std::size_t kFiller = 3 * 1024 * 1024 + 17;

INSTANTIATE_TEST_SUITE_P(
    Responses, FakeSiteWireTest,
    ::testing::Values(
        WireCase{"plain", Response::page(kPage), CURLE_OK, 200, kPage, 0},
        WireCase{"gzip",
                 with(Response::page(kPage), [](Response& r) { r.coding = ContentCoding::gzip; }),
                 CURLE_OK, 200, kPage, 0},
        WireCase{
            "deflate",
            with(Response::page(kPage), [](Response& r) { r.coding = ContentCoding::deflate; }),
            CURLE_OK, 200, kPage, 0},
        WireCase{"chunked_gzip",
                 with(Response::page(kPage),
                      [](Response& r) {
                        r.coding = ContentCoding::gzip;
                        r.chunked = true;
                      }),
                 CURLE_OK, 200, kPage, 0},
        WireCase{"error_status", Response::page(kPage, 500), CURLE_OK, 500, kPage, 0},
        WireCase{"filler", with(Response{}, [](Response& r) { r.filler_size = kFiller; }), CURLE_OK,
                 200, "", kFiller},
        WireCase{"filler_chunked",
                 with(Response{},
                      [](Response& r) {
                        r.filler_size = kFiller;
                        r.chunked = true;
                      }),
                 CURLE_OK, 200, "", kFiller},
        WireCase{"filler_gzip",
                 with(Response{},
                      [](Response& r) {
                        r.filler_size = kFiller;
                        r.coding = ContentCoding::gzip;
                      }),
                 CURLE_OK, 200, "", kFiller},
        WireCase{"filler_then_body",
                 with(Response::page(kPage), [](Response& r) { r.filler_size = kFiller; }),
                 CURLE_OK, 200, kPage, kFiller + kPage.size()},
        WireCase{"filler_then_body_chunked_gzip",
                 with(Response::page(kPage),
                      [](Response& r) {
                        r.filler_size = kFiller;
                        r.coding = ContentCoding::gzip;
                        r.chunked = true;
                      }),
                 CURLE_OK, 200, kPage, kFiller + kPage.size()},
        WireCase{"redirect", Response::redirect("http://site.invalid/target"), CURLE_OK, 200, kPage,
                 0, 2},
        WireCase{"redirect_loop", Response::redirect("/loop", 301), CURLE_TOO_MANY_REDIRECTS, 0, "",
                 0, 6},
        WireCase{"truncated", Response::with_fault(Fault::truncated_body), CURLE_PARTIAL_FILE, 0,
                 "", 0},
        WireCase{"corrupt_gzip", Response::with_fault(Fault::corrupt_coding),
                 CURLE_BAD_CONTENT_ENCODING, 0, "", 0},
        WireCase{"corrupt_deflate",
                 with(Response::with_fault(Fault::corrupt_coding),
                      [](Response& r) { r.coding = ContentCoding::deflate; }),
                 CURLE_BAD_CONTENT_ENCODING, 0, "", 0},
        WireCase{"close_without_answer", Response::with_fault(Fault::close_without_answer),
                 CURLE_GOT_NOTHING, 0, "", 0},
        WireCase{"not_http", Response::with_fault(Fault::not_http), CURLE_UNSUPPORTED_PROTOCOL, 0,
                 "", 0},
        WireCase{"never_answer", Response::with_fault(Fault::never_answer),
                 CURLE_OPERATION_TIMEDOUT, 0, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FakeSite, RecordsRequestLineTargetPathAndHeaders) {
  FakeSite site;
  site.serve("/weather/7.shtml", Response::page(kPage));
  ASSERT_EQ(fetch(site, "/weather/7.shtml?q=1").code, CURLE_OK);

  const auto requests = site.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request_line, "GET http://site.invalid/weather/7.shtml?q=1 HTTP/1.1");
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "http://site.invalid/weather/7.shtml?q=1");
  EXPECT_EQ(requests[0].version, "HTTP/1.1");
  EXPECT_EQ(requests[0].path, "/weather/7.shtml");
  EXPECT_EQ(requests[0].header("host"), "site.invalid");
  EXPECT_EQ(requests[0].header("HOST"), "site.invalid");
  EXPECT_FALSE(requests[0].header("Cookie").has_value());
}

TEST(FakeSite, UnknownPathGetsDefaultResponse) {
  FakeSite site;
  Fetched got = fetch(site, "/nothing-here");
  EXPECT_EQ(got.code, CURLE_OK);
  EXPECT_EQ(got.status, 404);
  site.serve_default(Response::page(kPage));
  got = fetch(site, "/nothing-here");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, kPage);
}

TEST(FakeSite, TargetPathOfBothRequestForms) {
  EXPECT_EQ(target_path("http://h.example/weather/1.shtml"), "/weather/1.shtml");
  EXPECT_EQ(target_path("http://h.example/weather/1.shtml?a=b"), "/weather/1.shtml");
  EXPECT_EQ(target_path("http://h.example:8080/a%20b"), "/a%20b");
  EXPECT_EQ(target_path("http://h.example"), "/");
  EXPECT_EQ(target_path("/weather/2.shtml?x"), "/weather/2.shtml");
}

TEST(FakeSite, StopEndsAHeldConnectionPromptly) {
  FakeSite site;
  site.serve_default(Response::with_fault(Fault::never_answer));
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(site.port());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET /x HTTP/1.1\r\nHost: a\r\n\r\n";
  ASSERT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  // Wait until the request is in, so the connection is held when stop() runs.
  for (int i = 0; i < 200 && site.requests().empty(); ++i) usleep(10'000);
  ASSERT_EQ(site.requests().size(), 1u);

  const auto start = std::chrono::steady_clock::now();
  site.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  char byte;
  EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << "the held connection should be closed";
  close(fd);
}

}  // namespace
}  // namespace tianqi::test
