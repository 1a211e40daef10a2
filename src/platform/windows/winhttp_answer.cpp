/*
 * Reads what WinHTTP knows about an answered request and turns its error codes and login flags
 * into the program's own types. Header lookups go through two helpers, one asking for raw bytes
 * and one for rendered text, which share an index passed by reference that steps through repeated
 * headers. Nothing is kept here between calls: what has been received stays with the caller's
 * request handle.
 */
#include "platform/windows/winhttp_answer.h"

#include <wincrypt.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/windows/error_message.h"
#include "platform/windows/wide.h"

namespace tianqi::platform::windows {
namespace {

struct KnownError {
  DWORD code;
  HopFault fault;
  const char* text;  // WinHTTP's message table is not everywhere (Wine has none)
};

constexpr KnownError kKnownErrors[] = {
    {ERROR_WINHTTP_TIMEOUT, HopFault::timed_out, "timed out"},
    {ERROR_WINHTTP_INVALID_URL, HopFault::other, "the address is not valid"},
    {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, HopFault::other, "only http and https are supported"},
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, HopFault::name_not_resolved,
     "could not resolve the host name"},
    {ERROR_WINHTTP_CANNOT_CONNECT, HopFault::no_connection, "could not connect to the server"},
    {ERROR_WINHTTP_CONNECTION_ERROR, HopFault::other, "the connection was closed or reset"},
    {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, HopFault::other,
     "the server's answer is not valid HTTP"},
    {ERROR_WINHTTP_SECURE_FAILURE, HopFault::tls_failed, "the TLS connection failed"},
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, HopFault::tls_failed, "the TLS connection failed"},
};

// The value at `index` of header `query` as WinHTTP renders it, in UTF-8,
// moving `index` on to the next value.
std::optional<std::string> rendered_header_at(HINTERNET request, DWORD query, DWORD& index) {
  const DWORD at = index;
  DWORD size = 0;
  // With no buffer the call fails by design and reports the bytes needed, terminator included. Any
  // other error, such as an absent header, ends here without a value.
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, &index);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  index = at;
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           &index)) {
    return std::nullopt;
  }
  // On success the size no longer counts the terminator. For "OK" the first call asks for 6 bytes,
  // three wide characters, and the second reports 4, so the string is cut to two.
  value.resize(size / sizeof(wchar_t));
  return to_utf8(value);
}

// The same, as the bytes that came. The flag of Windows 10 2004 and later
// asks for them; where WinHTTP cannot give them (older Windows refuses the
// flag; Wine answers in UTF-16 whatever it is asked), the rendering.
std::optional<std::string> header_at(HINTERNET request, DWORD query, DWORD& index) {
  constexpr DWORD wire_encoding = 0x01000000;  // WINHTTP_QUERY_FLAG_WIRE_ENCODING
  const DWORD at = index;
  DWORD size = 0;
  WinHttpQueryHeaders(request, query | wire_encoding, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      &index);
  // Only an absent header ends the lookup here. Other errors, a refused flag among them, go on to
  // the rendering below.
  if (GetLastError() == ERROR_WINHTTP_HEADER_NOT_FOUND) return std::nullopt;
  std::string bytes(size, '\0');
  index = at;
  if (size > 0 && WinHttpQueryHeaders(request, query | wire_encoding, WINHTTP_HEADER_NAME_BY_INDEX,
                                      bytes.data(), &size, &index)) {
    // The smaller of the two sizes is taken so that resize can only shorten the string, not pad
    // it.
    bytes.resize(std::min<size_t>(size, bytes.size()));
    while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    // No header holds a NUL: one inside means UTF-16 came back.
    if (bytes.find('\0') == std::string::npos) return bytes;
  }
  // The attempts above may have moved the index, so it is put back; otherwise the rendering could
  // be that of the next value.
  index = at;
  return rendered_header_at(request, query, index);
}

}  // namespace

HopFailure hop_failure(DWORD error) {
  for (const KnownError& known : kKnownErrors) {
    if (known.code == error) {
      return {known.fault,
              std::string(known.text) + " (WinHTTP error " + std::to_string(error) + ")"};
    }
  }
  // The texts for WinHTTP's codes are in the message table of winhttp.dll, not in the system's
  // own.
  return {HopFault::other, error_message(error, L"winhttp.dll")};
}

std::vector<std::string> header_values(HINTERNET request, DWORD query) {
  std::vector<std::string> values;
  for (DWORD index = 0;;) {
    const DWORD at = index;
    std::optional<std::string> value = header_at(request, query, index);
    if (!value) return values;
    values.push_back(std::move(*value));
    // An index that stayed put would fetch the same value again on each pass, without end.
    if (index == at) return values;  // no next value to move on to
  }
}

void read_status(HINTERNET request, HopReply& reply) {
  DWORD code = 0;
  DWORD size = sizeof code;
  // If this query fails, code keeps its 0, and the reply then carries status 0.
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX);
  DWORD index = 0;
  const std::optional<std::string> reason =
      rendered_header_at(request, WINHTTP_QUERY_STATUS_TEXT, index);
  reply.status = static_cast<int>(code);
  reply.reason = reason.value_or("");
}

OfferedSchemes offered_schemes(HINTERNET request) {
  DWORD supported = 0, first = 0, target = 0;
  if (!WinHttpQueryAuthSchemes(request, &supported, &first, &target)) return {};
  // The schemes are bits of one mask, so several can be set at once: Basic with NTLM gives true,
  // true, false.
  return {(supported & WINHTTP_AUTH_SCHEME_BASIC) != 0, (supported & WINHTTP_AUTH_SCHEME_NTLM) != 0,
          (supported & WINHTTP_AUTH_SCHEME_NEGOTIATE) != 0};
}

bool site_session_open(HINTERNET request) {
  PCCERT_CONTEXT certificate = nullptr;
  DWORD size = sizeof certificate;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size)) {
    return false;
  }
  // WinHTTP hands over a certificate context that the caller must free. Only the success of the
  // query matters here, not the certificate.
  if (certificate != nullptr) CertFreeCertificateContext(certificate);
  return true;
}

DWORD winhttp_scheme(ProxyAuthScheme scheme) {
  switch (scheme) {
    case ProxyAuthScheme::basic:
      return WINHTTP_AUTH_SCHEME_BASIC;
    case ProxyAuthScheme::ntlm:
      return WINHTTP_AUTH_SCHEME_NTLM;
    case ProxyAuthScheme::negotiate:
      return WINHTTP_AUTH_SCHEME_NEGOTIATE;
    case ProxyAuthScheme::none:
      break;
  }
  // Reached for none: 0 has no scheme bit set.
  return 0;
}

}  // namespace tianqi::platform::windows
