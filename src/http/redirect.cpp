/*
 * Turns the Location of a redirect into the absolute address of the next hop. An address and a
 * reference are each split into parts, the missing parts are taken from the current address, dot
 * segments are removed, and the result is written back as text. That text is then checked for its
 * scheme, escaped, and checked for its host, so a caller gets either an address fit to request or
 * a RequestError. The parts are views into the caller's strings, which must outlive them.
 */
#include "http/redirect.h"

#include <optional>

#include "http/http.h"
#include "http/request_url.h"
#include "http/url.h"
#include "text/ascii.h"

namespace tianqi::http {
namespace {

// The five parts of a URI reference, split as RFC 3986 appendix B does.
struct Reference {
  // Absent and empty differ: "/a?" has an empty query, which replaces the base's and keeps its
  // '?', while "/a" has none.
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
};

bool is_scheme_char(char c) {
  return ascii::is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

Reference split(std::string_view text) {
  // The fragment goes first, so that a '?' or ':' inside it is never taken for a delimiter.
  text = text.substr(0, text.find('#'));
  Reference parts;
  // A ':' ends a scheme only if no '/' or '?' comes before it: "a/b:c" is all path.
  const size_t colon = text.find_first_of(":/?");
  if (colon != std::string_view::npos && colon > 0 && text[colon] == ':' &&
      ascii::is_alpha(text[0])) {
    bool valid = true;
    for (char c : text.substr(0, colon)) valid = valid && is_scheme_char(c);
    if (valid) {
      parts.scheme = text.substr(0, colon);
      text.remove_prefix(colon + 1);
    }
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    const size_t end = text.find_first_of("/?");
    parts.authority = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  }
  const size_t question = text.find('?');
  parts.path = text.substr(0, question);
  if (question != std::string_view::npos) parts.query = text.substr(question + 1);
  return parts;
}

// RFC 3986 section 5.2.3.
std::string merge(const Reference& base, std::string_view path) {
  std::string merged;
  if (base.authority && base.path.empty()) {
    merged = '/';
  } else if (const size_t slash = base.path.rfind('/'); slash != std::string_view::npos) {
    merged = base.path.substr(0, slash + 1);
  }
  merged += path;
  return merged;
}

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string_view input) {
  // For "/a/b/../c", "/a" and "/b" move to the output, "/../c" then becomes "/c" and takes "/b"
  // back off, which leaves "/a/c".
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      // A final "/.." leaves a "/", so "/a/b/.." ends as "/a/". With nothing left in the output, a
      // further ".." is simply dropped.
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const size_t slash = output.rfind('/');
      output.erase(slash == std::string::npos ? 0 : slash);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // The search skips the first character: a leading '/' found at 0 would remove nothing and
      // loop forever.
      const size_t next = input.find('/', 1);
      output += input.substr(0, next);
      input.remove_prefix(next == std::string_view::npos ? input.size() : next);
    }
  }
  return output;
}

std::string recompose(std::string_view scheme, std::optional<std::string_view> authority,
                      std::string_view path, std::optional<std::string_view> query) {
  std::string out(scheme);
  out += ':';
  if (authority) {
    out += "//";
    out += *authority;
  }
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  return out;
}

}  // namespace

bool is_redirect(int status) { return status >= 300 && status < 400 && status != 304; }

bool follows(int status, std::optional<std::string_view> location) {
  return is_redirect(status) && location && !ascii::trim(*location).empty();
}

std::string resolve_reference(std::string_view base_text, std::string_view reference_text) {
  const Reference base = split(base_text);
  const Reference reference = split(reference_text);
  if (reference.scheme) {
    return recompose(*reference.scheme, reference.authority, remove_dot_segments(reference.path),
                     reference.query);
  }
  const std::string_view scheme = base.scheme.value_or("");
  if (reference.authority) {
    return recompose(scheme, reference.authority, remove_dot_segments(reference.path),
                     reference.query);
  }
  // "?p=2" replaces just the query, and an empty reference keeps the base's. The base path is
  // reused as it stands, dot segments included.
  if (reference.path.empty()) {
    return recompose(scheme, base.authority, base.path,
                     reference.query ? reference.query : base.query);
  }
  const std::string path = reference.path.starts_with('/')
                               ? remove_dot_segments(reference.path)
                               : remove_dot_segments(merge(base, reference.path));
  return recompose(scheme, base.authority, path, reference.query);
}

std::string next_hop(std::string_view current, std::string_view location, long redirects_so_far) {
  // The count is of redirects already followed, so the thirtieth still passes and the next one
  // throws.
  if (redirects_so_far >= max_redirects) throw RequestError(too_many_redirects());
  std::string target = resolve_reference(current, ascii::trim(location));
  // Lower case serves the comparison alone; the target keeps the scheme as written.
  const std::string scheme = ascii::to_lower(std::string_view(target).substr(0, target.find(':')));
  if (scheme != "http" && scheme != "https") {
    throw RequestError("a redirect leads to " + text::quoted_or(scheme, "a scheme") +
                       ", not http or https");
  }
  std::string next = escape_disallowed(target);
  const Url parts = split_request_url(next);  // a host, and a port that is one
  // libcurl and WinHTTP would ask different addresses for "0x7f.1".
  if (!parts.host.starts_with('[') && ends_in_a_number(parts.host) && !dotted_quad(parts.host)) {
    throw RequestError("a redirect leads to the host \"" + parts.host +
                       "\", a number that is no address of four decimals");
  }
  return next;
}

}  // namespace tianqi::http
