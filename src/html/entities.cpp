#include "html/entities.h"

#include <algorithm>
#include <cstring>

#include "text/ascii.h"
#include "text/utf8.h"

namespace tianqi::html {
namespace {

struct Entity {
  std::string_view name;
  std::string_view value;
};

constexpr Entity kEntities[] = {
#include "html/entity_table.inc"
};

constexpr bool sorted_by_name() {
  for (std::size_t i = 1; i < std::size(kEntities); ++i) {
    if (!(kEntities[i - 1].name < kEntities[i].name)) return false;
  }
  return true;
}
static_assert(sorted_by_name(), "entity_table.inc must be sorted by name");

// Bounds for the search: the longest name, and the longest legacy name (one
// without ";"), which is the only kind that can match a prefix of a longer run.
constexpr std::size_t longest_name(bool legacy_only) {
  std::size_t longest = 0;
  for (const Entity& e : kEntities) {
    if (legacy_only && e.name.back() == ';') continue;
    longest = std::max(longest, e.name.size());
  }
  return longest;
}
constexpr std::size_t kLongestName = longest_name(false);
constexpr std::size_t kLongestLegacyName = longest_name(true);

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// What HTML5 makes of the C1 controls written as numeric references: the
// characters windows-1252 puts there (0 where it leaves the control alone).
constexpr char16_t kWindows1252C1[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t numeric_value(char32_t value) {
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  if (value >= 0x80 && value <= 0x9F && kWindows1252C1[value - 0x80] != 0) {
    return kWindows1252C1[value - 0x80];
  }
  return value;
}

std::size_t decode_numeric(std::string_view input, std::size_t amp, std::string& out) {
  std::size_t pos = amp + 2;  // past "&#"
  const bool hex = pos < input.size() && (input[pos] == 'x' || input[pos] == 'X');
  if (hex) ++pos;
  const std::size_t digits_begin = pos;
  char32_t value = 0;
  const char32_t base = hex ? 16 : 10;
  while (pos < input.size()) {
    const int digit = hex ? ascii::hex_value(input[pos])
                          : (input[pos] >= '0' && input[pos] <= '9' ? input[pos] - '0' : -1);
    if (digit < 0) break;
    // Saturate: anything past U+10FFFF ends up as U+FFFD however long it is.
    value = std::min<char32_t>(value * base + static_cast<char32_t>(digit), 0x110000);
    ++pos;
  }
  if (pos == digits_begin) {  // "&#" or "&#x" without digits stays as written
    out.append(input.substr(amp, pos - amp));
    return pos;
  }
  if (pos < input.size() && input[pos] == ';') ++pos;
  append_utf8(numeric_value(value), out);
  return pos;
}

std::size_t decode_named(std::string_view input, std::size_t amp, ReferenceContext context,
                         std::string& out) {
  const std::size_t begin = amp + 1;
  std::size_t run_end = begin;
  while (run_end < input.size() && run_end - begin < kLongestName && is_ascii_alnum(input[run_end]))
    ++run_end;
  const std::string_view run = input.substr(begin, run_end - begin);

  // The whole run with its ";" is the longest candidate; otherwise only a
  // legacy name can match, as a prefix of the run.
  if (run_end < input.size() && input[run_end] == ';' && run.size() < kLongestName) {
    if (auto value = named_reference(input.substr(begin, run.size() + 1))) {
      out.append(*value);
      return run_end + 1;
    }
  }
  for (std::size_t len = std::min(run.size(), kLongestLegacyName); len > 0; --len) {
    auto value = named_reference(run.substr(0, len));
    if (!value) continue;
    const std::size_t end = begin + len;
    if (context == ReferenceContext::attribute && end < input.size() &&
        (is_ascii_alnum(input[end]) || input[end] == '=')) {
      out.append(input.substr(amp, end - amp));
      return end;
    }
    out.append(*value);
    return end;
  }
  // No reference: the "&" and the name are plain text.
  out.append(input.substr(amp, run_end - amp));
  return run_end;
}

}  // namespace

std::optional<std::string_view> named_reference(std::string_view name) {
  const auto* it = std::lower_bound(std::begin(kEntities), std::end(kEntities), name,
                                    [](const Entity& e, std::string_view n) { return e.name < n; });
  if (it == std::end(kEntities) || it->name != name) return std::nullopt;
  return it->value;
}

std::size_t decode_reference(std::string_view input, std::size_t amp, ReferenceContext context,
                             std::string& out) {
  const std::size_t next = amp + 1;
  if (next < input.size()) {
    if (input[next] == '#') return decode_numeric(input, amp, out);
    if (is_ascii_alnum(input[next])) return decode_named(input, amp, context, out);
  }
  out.push_back('&');
  return next;
}

void append_decoded(std::string_view text, ReferenceContext context, std::string& out) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const void* hit = std::memchr(text.data() + pos, '&', text.size() - pos);
    if (hit == nullptr) {
      out.append(text.substr(pos));
      return;
    }
    const std::size_t amp = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    out.append(text.substr(pos, amp - pos));
    pos = decode_reference(text, amp, context, out);
  }
}

}  // namespace tianqi::html
