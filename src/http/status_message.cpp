#include "http/status_message.h"

#include "http/proxy_address.h"

namespace tianqi::http {
namespace {

// Reason phrases for servers that send none (HTTP/2 has none at all).
std::string_view standard_reason(int code) {
  switch (code) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 407:
      return "Proxy Authentication Required";
    case 410:
      return "Gone";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

bool page_missing(int code) { return code == 404 || code == 410; }

std::string advice(int code, bool through_proxy) {
  if (code == 407 && !through_proxy) {
    return "only the proxy the program connects to gets a login, never the site";
  }
  if (code == 407) {
    return "the proxy wants a login: give its user name and password in the proxy setting, "
           "as in http_proxy=http://USER:PASSWORD@HOST:PORT";
  }
  if (code == 401 || code == 403) return "the site refused the page: try again later";
  if (code == 429 || code >= 500) {
    return "the site could not serve the page now: try again later";
  }
  if (code >= 300 && code < 400) return "the site sent no page to follow";
  return "";
}

}  // namespace

std::optional<UnsuccessfulStatus> unsuccessful_status(const Status& status, std::string_view url) {
  if (status.code >= 200 && status.code < 300) return std::nullopt;
  std::string reason = text::shown_as_sent(status.reason)
                           ? status.reason
                           : std::string(standard_reason(status.code));
  std::string answered = std::to_string(status.code);
  if (!reason.empty()) answered += " " + reason;
  const char* who = status.code == 407 && status.through_proxy ? "the proxy" : "the site";
  const std::string_view answering = status.url.empty() ? url : std::string_view(status.url);
  return UnsuccessfulStatus{std::string(who) + " answered " + answered + " for " +
                                without_credentials(std::string(answering)),
                            advice(status.code, status.through_proxy), page_missing(status.code)};
}

}  // namespace tianqi::http
