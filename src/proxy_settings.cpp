/*
 * Picks the proxy from the environment, splits its address into host and port, and strips logins
 * from text meant for messages. Splitting and stripping share one helper that isolates the part
 * between scheme and path. The environment is read anew at each call, so a changed variable takes
 * effect at once.
 */
#include "proxy_settings.h"

#include <array>
#include <cstdlib>

namespace tianqi::http {
namespace {

constexpr std::array<const char*, 6> proxy_variables = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                                        "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};

// The authority of an address: after the scheme, up to the path.
std::string_view authority(std::string_view address) {
  if (const size_t scheme_end = address.find("://"); scheme_end != std::string_view::npos) {
    address.remove_prefix(scheme_end + 3);
  }
  return address.substr(0, address.find_first_of("/?#"));
}

void erase_all(std::string& text, std::string_view part) {
  // An empty part would be found at position 0 forever, and the loop below would not end.
  if (part.empty()) return;
  for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
}

}  // namespace

std::optional<std::string> environment_proxy(std::string_view scheme) {
  const bool cgi = std::getenv("REQUEST_METHOD") != nullptr;
  const std::array<const char*, 4> names =
      scheme == "https"
          ? std::array{"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}
          : std::array{"http_proxy", cgi ? nullptr : "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
  for (const char* name : names) {
    if (name == nullptr) continue;
    // A variable set to nothing still ends the search, so an empty http_proxy hides a filled
    // all_proxy.
    if (const char* value = std::getenv(name)) return value;
  }
  return std::nullopt;
}

std::string ProxyAddress::shown() const {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
}

ProxyAddress proxy_address(std::string_view proxy) {
  const bool https = proxy.starts_with("https://");
  std::string_view rest = authority(proxy);
  // The last '@' is the divider, so one inside a password does not end up in the host.
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  ProxyAddress address;
  std::string_view port;
  if (rest.starts_with('[')) {
    const size_t close = rest.find(']');
    // In "[::1]:8080" the bracket closes at 4, so three characters from 1 give "::1" and the port
    // starts at 6. Without a closing bracket the host is all that follows the opening one.
    address.host = rest.substr(1, close == std::string_view::npos ? close : close - 1);
    if (close != std::string_view::npos && rest.substr(close + 1).starts_with(':')) {
      port = rest.substr(close + 2);
    }
  } else {
    const size_t colon = rest.rfind(':');
    address.host = rest.substr(0, colon);
    if (colon != std::string_view::npos) port = rest.substr(colon + 1);
  }
  address.port = !port.empty() ? std::string(port) : https ? "443" : "1080";
  return address;
}

std::string without_credentials(std::string text) {
  for (size_t from = 0; (from = text.find("://", from)) != std::string::npos;) {
    from += 3;
    const size_t end = text.find_first_of("/?#'\" \t", from);
    const size_t at = text.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
    if (at != std::string::npos && at >= from) text.erase(from, at + 1 - from);
  }
  for (const char* name : proxy_variables) {
    const char* value = std::getenv(name);
    if (value == nullptr) continue;
    const std::string_view host_part = authority(value);
    if (const size_t at = host_part.rfind('@'); at != std::string_view::npos) {
      erase_all(text, host_part.substr(0, at + 1));
    }
  }
  return text;
}

}  // namespace tianqi::http
