#include "platform/http_client.h"

#include <windows.h>
// windows.h first: WinHTTP's header needs its types.
#include <winhttp.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "platform/windows/error_message.h"
#include "platform/windows/wide.h"
#include "proxy_settings.h"

namespace tianqi::http {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// A failure of the request, without the address, which get() adds.
class Failure {
 public:
  explicit Failure(std::string cause) : cause(std::move(cause)) {}
  std::string cause;
};

// WinHTTP's message table is not everywhere (Wine has none): the common causes in words.
std::string describe(DWORD error) {
  const char* text = nullptr;
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
      text = "timed out";
      break;
    case ERROR_WINHTTP_INVALID_URL:
      text = "the address is not valid";
      break;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      text = "only http and https are supported";
      break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      text = "could not resolve the host name";
      break;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      text = "could not connect to the server";
      break;
    case ERROR_WINHTTP_CONNECTION_ERROR:
      text = "the connection was closed or reset";
      break;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      text = "the server's answer is not valid HTTP";
      break;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      text = "the TLS connection failed";
      break;
    default:
      return windows::error_message(error, L"winhttp.dll");
  }
  return std::string(text) + " (WinHTTP error " + std::to_string(error) + ")";
}

[[noreturn]] void fail_with(DWORD error) { throw Failure(describe(error)); }

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::vector<std::string> split_list(std::string_view list) {
  std::vector<std::string> items;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view item = trim(list.substr(0, comma));
    if (!item.empty()) items.emplace_back(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return items;
}

std::optional<std::string> environment(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size <= 1) return std::nullopt;
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  if (value.empty()) return std::nullopt;
  return windows::to_utf8(value);
}

struct Target {
  std::wstring url;
  bool https = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // path and query
};

Target crack(const std::string& url) {
  Target target;
  target.url = windows::to_wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  if (!WinHttpCrackUrl(target.url.c_str(), 0, 0, &parts)) fail_with(GetLastError());
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    throw Failure("only http and https are supported");
  }
  if (parts.dwHostNameLength == 0) throw Failure("the address names no host");
  target.https = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.path.empty()) target.path = L"/";
  return target;
}

// The proxy settings of the environment, read as libcurl reads them on other systems.
class EnvironmentProxy {
 public:
  EnvironmentProxy() {
    // Names are case-insensitive here, so http_proxy is HTTP_PROXY, which under
    // CGI comes from a request header: then it is not taken.
    if (!environment(L"REQUEST_METHOD")) http_ = environment(L"http_proxy");
    https_ = environment(L"https_proxy");
    all_ = environment(L"all_proxy");
    if (const auto no_proxy = environment(L"no_proxy")) no_proxy_ = split_list(lower(*no_proxy));
  }

  // Whether any proxy variable is set; if none is, the system's settings apply.
  bool set() const { return http_ || https_ || all_; }

  // "host:port" of the proxy for `target`, or nullopt for a direct connection.
  std::optional<std::wstring> proxy_for(const Target& target) const {
    const auto& proxy = target.https ? (https_ ? https_ : all_) : (http_ ? http_ : all_);
    if (!proxy || bypassed(lower(windows::to_utf8(target.host)))) return std::nullopt;
    return windows::to_wide(host_and_port(*proxy));
  }

 private:
  bool bypassed(const std::string& host) const {
    for (std::string entry : no_proxy_) {
      if (entry == "*") return true;
      if (entry.front() == '.') entry.erase(0, 1);
      if (host == entry || (host.size() > entry.size() && host.ends_with(entry) &&
                            host[host.size() - entry.size() - 1] == '.')) {
        return true;
      }
    }
    return false;
  }

  // "http://user@host:3128/" -> "host:3128"; WinHTTP speaks to http proxies only.
  static std::string host_and_port(const std::string& proxy) {
    if (const size_t scheme = proxy.find("://");
        scheme != std::string::npos && lower(proxy.substr(0, scheme)) != "http") {
      throw Failure("proxy \"" + proxy + "\": only http proxies are supported");
    }
    return proxy_address(proxy).shown();
  }

  std::optional<std::string> http_, https_, all_;
  std::vector<std::string> no_proxy_;
};

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// `location` read against the address it came from.
std::string resolve(const Target& base, const std::string& location) {
  const size_t colon = location.find(':');
  if (colon != std::string::npos && colon > 0 &&
      std::all_of(location.begin(), location.begin() + static_cast<long>(colon), is_scheme_char)) {
    return location;
  }
  const std::string scheme = base.https ? "https:" : "http:";
  if (location.starts_with("//")) return scheme + location;
  const std::string origin =
      scheme + "//" + windows::to_utf8(base.host) + ":" + std::to_string(base.port);
  if (location.starts_with("/")) return origin + location;
  const std::string base_path = windows::to_utf8(base.path);
  const std::string path = base_path.substr(0, base_path.find('?'));
  if (location.starts_with("?")) return origin + path + location;
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

std::optional<std::wstring> query_header(HINTERNET request, DWORD query) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

DWORD status_code(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  return status;
}

std::string too_large() {
  return "the response is larger than " + std::to_string(max_body_bytes >> 20) + " MiB";
}

// Undoes one content coding with zlib; `window_bits` picks the wrapper.
std::optional<std::string> inflate_body(std::string_view in, int window_bits) {
  z_stream stream{};
  if (inflateInit2(&stream, window_bits) != Z_OK) throw Failure("cannot start zlib");
  std::string out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  int result = Z_OK;
  char buffer[65536];
  while (result != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (out.size() > max_body_bytes) {
      inflateEnd(&stream);
      throw Failure(too_large());
    }
    if (result == Z_STREAM_END) break;
    if (result != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0)) {
      inflateEnd(&stream);
      return std::nullopt;
    }
  }
  inflateEnd(&stream);
  return out;
}

std::string decode_content(std::string body, const std::optional<std::wstring>& encoding) {
  if (!encoding) return body;
  std::vector<std::string> codings = split_list(lower(windows::to_utf8(*encoding)));
  std::reverse(codings.begin(), codings.end());  // the last one applied comes off first
  for (const std::string& coding : codings) {
    std::optional<std::string> decoded;
    if (coding == "identity") continue;
    if (coding == "gzip" || coding == "x-gzip") {
      decoded = inflate_body(body, 16 + MAX_WBITS);
    } else if (coding == "deflate") {
      // Meant as zlib data, sent raw by some servers.
      decoded = inflate_body(body, MAX_WBITS);
      if (!decoded) decoded = inflate_body(body, -MAX_WBITS);
    } else {
      throw Failure("unsupported content encoding \"" + coding + "\"");
    }
    if (!decoded) throw Failure("the " + coding + " body is damaged");
    body = std::move(*decoded);
  }
  return body;
}

class Transfer {
 public:
  Transfer() : start_(Clock::now()) {}

  std::string run(const std::string& url) {
    const EnvironmentProxy proxy;
    std::string current = url;
    for (long redirects = 0;; ++redirects) {
      const Target target = crack(current);
      // A session per hop: the proxy can differ between http and https.
      const Handle session = open_session(proxy, target);
      Handle connection(WinHttpConnect(session.get(), target.host.c_str(), target.port, 0));
      if (!connection) fail_with(GetLastError());
      const wchar_t* accept[] = {L"*/*", nullptr};
      Handle request(WinHttpOpenRequest(
          connection.get(), L"GET", target.path.c_str(), nullptr, WINHTTP_NO_REFERER, accept,
          WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
              (target.https ? WINHTTP_FLAG_SECURE : 0)));
      if (!request) fail_with(GetLastError());
      DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
      WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects,
                       sizeof no_redirects);
      limit_wait(request.get());
      static constexpr wchar_t headers[] = L"Accept-Encoding: gzip, deflate\r\n";
      if (!WinHttpSendRequest(request.get(), headers, static_cast<DWORD>(-1L),
                              WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
          !WinHttpReceiveResponse(request.get(), nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_WINHTTP_CANNOT_CONNECT) {
          // Say which end could not be reached: the proxy or the site itself.
          const auto named = proxy.set() ? proxy.proxy_for(target) : std::nullopt;
          throw Failure(named ? "cannot connect to proxy " + windows::to_utf8(*named)
                              : "cannot connect to " + windows::to_utf8(target.host) + ":" +
                                    std::to_string(target.port));
        }
        fail_waiting(error);
      }
      const DWORD status = status_code(request.get());
      const auto location = query_header(request.get(), WINHTTP_QUERY_LOCATION);
      if (location &&
          (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)) {
        if (redirects == max_redirects) {
          throw Failure("more than " + std::to_string(max_redirects) + " redirects");
        }
        current = encode_request_url(resolve(target, windows::to_utf8(*location)));
        continue;
      }
      std::string body = read_body(request.get());
      // WinHTTP may end a body that the server cut short as if it were whole.
      if (const auto length = query_header(request.get(), WINHTTP_QUERY_CONTENT_LENGTH)) {
        const std::string announced = windows::to_utf8(*length);
        if (announced != std::to_string(body.size())) {
          throw Failure("the body ended after " + std::to_string(body.size()) + " of " + announced +
                        " bytes");
        }
      }
      return decode_content(std::move(body),
                            query_header(request.get(), WINHTTP_QUERY_CONTENT_ENCODING));
    }
  }

 private:
  // The environment's proxy when it names any, else the system's settings.
  static Handle open_session(const EnvironmentProxy& proxy, const Target& target) {
    const std::wstring agent = windows::to_wide(user_agent);
    Handle session;
    if (proxy.set()) {
      const std::optional<std::wstring> named = proxy.proxy_for(target);
      session.reset(WinHttpOpen(
          agent.c_str(), named ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
          named ? named->c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    } else {
      session.reset(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
      if (!session) {
        // Before Windows 8.1 there is no automatic proxy; the configured one serves.
        session.reset(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
      }
    }
    if (!session) fail_with(GetLastError());
    const int connect_ms = static_cast<int>(connect_timeout_seconds * 1000);
    const int stall_ms = static_cast<int>(stall_seconds * 1000);
    WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, stall_ms, stall_ms);
    return session;
  }

  // Each blocking call waits at most for the stall limit and the time left.
  void limit_wait(HINTERNET request) {
    const auto left = seconds(total_timeout_seconds) - (Clock::now() - start_);
    if (left <= Clock::duration::zero()) throw Failure(out_of_time());
    DWORD wait_ms = static_cast<DWORD>(std::min<long long>(
        stall_seconds * 1000, std::chrono::duration_cast<milliseconds>(left).count() + 1));
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait_ms, sizeof wait_ms);
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait_ms, sizeof wait_ms);
  }

  [[noreturn]] void fail_waiting(DWORD error) {
    if (error == ERROR_WINHTTP_TIMEOUT) {
      if (Clock::now() - start_ >= seconds(total_timeout_seconds)) throw Failure(out_of_time());
      throw Failure("timed out: nothing arrived for " + std::to_string(stall_seconds) +
                    " s, or no connection within " + std::to_string(connect_timeout_seconds) +
                    " s");
    }
    fail_with(error);
  }

  static std::string out_of_time() {
    return "no complete answer within " + std::to_string(total_timeout_seconds) + " s";
  }

  // Under 1 byte per second over the stall period ends the transfer, as does the total limit.
  std::string read_body(HINTERNET request) {
    std::string body;
    auto window_start = Clock::now();
    size_t window_bytes = 0;
    std::vector<char> buffer(65536);
    for (;;) {
      limit_wait(request);
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(request, &available)) fail_waiting(GetLastError());
      if (available == 0) return body;
      DWORD got = 0;
      const DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(buffer.size()));
      if (!WinHttpReadData(request, buffer.data(), wanted, &got)) fail_waiting(GetLastError());
      if (got == 0) return body;
      if (body.size() + got > max_body_bytes) throw Failure(too_large());
      body.append(buffer.data(), got);
      window_bytes += got;
      const auto now = Clock::now();
      if (now - window_start >= seconds(stall_seconds)) {
        if (window_bytes < static_cast<size_t>(stall_seconds)) {
          throw Failure("under 1 byte/s for " + std::to_string(stall_seconds) + " s");
        }
        window_start = now;
        window_bytes = 0;
      }
    }
  }

  Clock::time_point start_;
};

}  // namespace

std::string get(const std::string& url) {
  const std::string request_url = encode_request_url(url);
  try {
    return Transfer().run(request_url);
  } catch (const Failure& failure) {
    throw RequestError(
        without_credentials("request for " + request_url + " failed: " + failure.cause));
  }
}

}  // namespace tianqi::http
