#include "encoding/prescan.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "encoding/labels.h"
#include "text/ascii.h"

namespace tianqi::encoding {
namespace {

// Browsers look for a declaration this far into the page.
constexpr std::size_t kPrescanLength = 1024;

// True when `s` holds `lower_prefix` at `pos`, ignoring the case of ASCII letters.
bool has_at(std::string_view s, std::size_t pos, std::string_view lower_prefix) {
  return pos <= s.size() && ascii::equals_lower(s.substr(pos, lower_prefix.size()), lower_prefix);
}

// The charset named in a meta element's content attribute ("text/html; charset=gb2312").
std::optional<std::string> charset_from_content(std::string_view content) {
  std::size_t pos = 0;
  for (;;) {
    pos = content.find("charset", pos);  // the prescan has lower-cased the value
    if (pos == std::string_view::npos) return std::nullopt;
    pos += 7;
    while (pos < content.size() && ascii::is_space(content[pos])) ++pos;
    if (pos < content.size() && content[pos] == '=') break;
  }
  ++pos;
  while (pos < content.size() && ascii::is_space(content[pos])) ++pos;
  if (pos == content.size()) return std::nullopt;
  const char first = content[pos];
  if (first == '"' || first == '\'') {
    const std::size_t end = content.find(first, pos + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(content.substr(pos + 1, end - pos - 1));
  }
  std::size_t end = pos;
  while (end < content.size() && !ascii::is_space(content[end]) && content[end] != ';') ++end;
  return std::string(content.substr(pos, end - pos));
}

// The byte-level prescan browsers run over the start of a page before parsing it.
class Prescan {
 public:
  explicit Prescan(std::string_view bytes) : s_(bytes.substr(0, kPrescanLength)) {}

  std::optional<std::string> run() {
    if (auto label = xml_declaration()) return label;
    while (pos_ < s_.size()) {
      if (has_at(s_, pos_, "<!--")) {
        // "<!-->" already closes the comment.
        const std::size_t end = s_.find("-->", pos_ + 2);
        if (end == std::string_view::npos) return std::nullopt;
        pos_ = end + 3;
      } else if (has_at(s_, pos_, "<meta") && pos_ + 5 < s_.size() &&
                 (ascii::is_space(s_[pos_ + 5]) || s_[pos_ + 5] == '/')) {
        pos_ += 6;
        auto label = meta_charset();
        if (truncated_) return std::nullopt;
        if (label) return label;
        ++pos_;
      } else if (s_[pos_] == '<' && pos_ + 1 < s_.size() &&
                 (ascii::is_alpha(s_[pos_ + 1]) ||
                  (s_[pos_ + 1] == '/' && pos_ + 2 < s_.size() && ascii::is_alpha(s_[pos_ + 2])))) {
        // Another tag: step over its attributes so that a quoted ">" or "<meta" is not taken as
        // mark-up.
        while (pos_ < s_.size() && !ascii::is_space(s_[pos_]) && s_[pos_] != '>') ++pos_;
        while (next_attribute()) {
        }
        if (truncated_) return std::nullopt;
        ++pos_;
      } else if (has_at(s_, pos_, "<!") || has_at(s_, pos_, "</") || has_at(s_, pos_, "<?")) {
        const std::size_t end = s_.find('>', pos_ + 2);
        if (end == std::string_view::npos) return std::nullopt;
        pos_ = end + 1;
      } else {
        ++pos_;
      }
    }
    return std::nullopt;
  }

 private:
  struct Attribute {
    std::string name;
    std::string value;
  };

  // <?xml version="1.0" encoding="gb2312"?> at the very start.
  std::optional<std::string> xml_declaration() const {
    if (!has_at(s_, 0, "<?xml") || s_.size() < 6 || !ascii::is_space(s_[5])) return std::nullopt;
    const std::size_t end = s_.find("?>");
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view declaration = s_.substr(0, end);
    for (std::size_t pos = 5; pos + 8 <= declaration.size(); ++pos) {
      if (!ascii::is_space(declaration[pos - 1]) || !has_at(declaration, pos, "encoding")) continue;
      std::size_t p = pos + 8;
      while (p < declaration.size() && ascii::is_space(declaration[p])) ++p;
      if (p == declaration.size() || declaration[p] != '=') return std::nullopt;
      ++p;
      while (p < declaration.size() && ascii::is_space(declaration[p])) ++p;
      if (p == declaration.size() || (declaration[p] != '"' && declaration[p] != '\'')) {
        return std::nullopt;
      }
      const std::size_t close = declaration.find(declaration[p], p + 1);
      if (close == std::string_view::npos) return std::nullopt;
      const std::string_view label = declaration.substr(p + 1, close - p - 1);
      if (!declared_encoding(label)) return std::nullopt;
      return std::string(label);
    }
    return std::nullopt;
  }

  // Reads the attributes of a meta tag up to its ">"; the charset it declares, if any.
  std::optional<std::string> meta_charset() {
    std::vector<std::string> seen;
    bool got_pragma = false;
    std::optional<bool> need_pragma;
    bool charset_set = false;
    std::optional<std::string> charset;  // unset when the label names no encoding
    while (auto attribute = next_attribute()) {
      // The first of repeated attributes counts.
      if (std::find(seen.begin(), seen.end(), attribute->name) != seen.end()) continue;
      seen.push_back(attribute->name);
      if (attribute->name == "http-equiv") {
        if (attribute->value == "content-type") got_pragma = true;
      } else if (attribute->name == "content") {
        if (!charset_set) {
          auto label = charset_from_content(attribute->value);
          if (label && declared_encoding(*label)) {
            charset_set = true;
            charset = std::move(label);
            need_pragma = true;
          }
        }
      } else if (attribute->name == "charset") {
        charset_set = true;
        charset =
            declared_encoding(attribute->value) ? std::optional(attribute->value) : std::nullopt;
        need_pragma = false;
      }
    }
    if (truncated_ || !need_pragma || (*need_pragma && !got_pragma)) return std::nullopt;
    return charset;
  }

  // One attribute of a tag, names and values lower-cased; nullopt at the tag's ">" (where the
  // position is left) or at the end of the bytes (which sets truncated_).
  std::optional<Attribute> next_attribute() {
    while (pos_ < s_.size() && (ascii::is_space(s_[pos_]) || s_[pos_] == '/')) ++pos_;
    if (at_end()) return std::nullopt;
    if (s_[pos_] == '>') return std::nullopt;
    Attribute attribute;
    for (;; ++pos_) {
      if (at_end()) return std::nullopt;
      const char c = s_[pos_];
      if (c == '=' && !attribute.name.empty()) break;
      if (c == '/' || c == '>') return attribute;
      if (ascii::is_space(c)) {
        while (pos_ < s_.size() && ascii::is_space(s_[pos_])) ++pos_;
        if (at_end()) return std::nullopt;
        if (s_[pos_] != '=') return attribute;
        break;
      }
      attribute.name += ascii::to_lower(c);
    }
    ++pos_;  // past "="
    while (pos_ < s_.size() && ascii::is_space(s_[pos_])) ++pos_;
    if (at_end()) return std::nullopt;
    const char first = s_[pos_];
    if (first == '"' || first == '\'') {
      for (++pos_;; ++pos_) {
        if (at_end()) return std::nullopt;
        if (s_[pos_] == first) {
          ++pos_;
          return attribute;
        }
        attribute.value += ascii::to_lower(s_[pos_]);
      }
    }
    if (first == '>') return attribute;
    for (;; ++pos_) {
      if (at_end()) return std::nullopt;
      if (ascii::is_space(s_[pos_]) || s_[pos_] == '>') return attribute;
      attribute.value += ascii::to_lower(s_[pos_]);
    }
  }

  bool at_end() {
    if (pos_ < s_.size()) return false;
    truncated_ = true;
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  bool truncated_ = false;  // a tag ran past the scanned bytes
};

}  // namespace

std::optional<std::string> declared_charset(std::string_view bytes) { return Prescan(bytes).run(); }

std::optional<Encoding> declared_encoding(std::string_view label) {
  const auto encoding = encoding_for_label(label);
  if (!encoding) {
    if (ascii::to_lower(ascii::trim(label)) == "x-user-defined") return Encoding::windows_1252;
    return std::nullopt;
  }
  // A UTF-16 page could not have been read as ASCII to find the label.
  if (*encoding == Encoding::utf_16le || *encoding == Encoding::utf_16be) return Encoding::utf_8;
  return encoding;
}

}  // namespace tianqi::encoding
