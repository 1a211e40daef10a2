// Preloaded into the program by tests that reach an https site on loopback:
// the certificate authority in TIANQI_TEST_CA_FILE is the only one its
// transfers trust. The program itself offers no way to change whom it trusts.

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdlib>

extern "C" CURLcode curl_easy_perform(CURL* handle) {
  using Perform = CURLcode (*)(CURL*);
  static const auto perform = reinterpret_cast<Perform>(dlsym(RTLD_NEXT, "curl_easy_perform"));
  if (const char* file = std::getenv("TIANQI_TEST_CA_FILE")) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, file);
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  }
  return perform(handle);
}
