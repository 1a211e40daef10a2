#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <string>

namespace tianqi::http {
namespace {

// libcurl takes no string option longer than 8 000 000 bytes; the request
// must not go ahead without its address.
TEST(HttpGetTest, OptionLibcurlRefusesEndsTheRequestNamingIt) {
  try {
    get("http://127.0.0.1:1/" + std::string(8'000'001, 'a'));
    FAIL() << "no exception";
  } catch (const RequestError& error) {
    EXPECT_NE(std::string(error.what()).find("does not take option CURLOPT_URL"), std::string::npos)
        << std::string(error.what()).substr(0, 200);
  }
}

}  // namespace
}  // namespace tianqi::http
