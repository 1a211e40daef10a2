#include "html/page_encoding.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "ascii.h"
#include "platform/encoding_detection.h"
#include "platform/text_codec.h"
#include "utf8.h"

namespace tianqi::html {
namespace {

// The WHATWG encoding labels, grouped under the name of their encoding.
struct LabelGroup {
  std::string_view encoding;
  std::string_view labels;  // separated by single spaces
};

constexpr LabelGroup kLabelGroups[] = {
    {"utf-8", "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {"ibm866", "866 cp866 csibm866 ibm866"},
    {"iso-8859-2",
     "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"iso-8859-3",
     "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {"iso-8859-4",
     "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {"iso-8859-5",
     "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 "
     "iso_8859-5:1988"},
    {"iso-8859-6",
     "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e "
     "iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {"iso-8859-7",
     "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 "
     "iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    // iso-8859-8-i differs from iso-8859-8 only in text direction, which is no concern here.
    {"iso-8859-8",
     "csiso88598e csiso88598i csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-8859-8-i "
     "iso-ir-138 iso8859-8 iso88598 iso_8859-8 iso_8859-8:1988 logical visual"},
    {"iso-8859-10", "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"iso-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {"iso-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {"iso-8859-15", "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"iso-8859-16", "iso-8859-16"},
    {"koi8-r", "cskoi8r koi koi8 koi8-r koi8_r"},
    {"koi8-u", "koi8-ru koi8-u"},
    {"macintosh", "csmacintosh mac macintosh x-mac-roman"},
    {"windows-874", "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"windows-1250", "cp1250 windows-1250 x-cp1250"},
    {"windows-1251", "cp1251 windows-1251 x-cp1251"},
    {"windows-1252",
     "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 "
     "iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {"windows-1253", "cp1253 windows-1253 x-cp1253"},
    {"windows-1254",
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 "
     "latin5 windows-1254 x-cp1254"},
    {"windows-1255", "cp1255 windows-1255 x-cp1255"},
    {"windows-1256", "cp1256 windows-1256 x-cp1256"},
    {"windows-1257", "cp1257 windows-1257 x-cp1257"},
    {"windows-1258", "cp1258 windows-1258 x-cp1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic x-mac-ukrainian"},
    {"gbk", "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {"gb18030", "gb18030"},
    {"big5", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"euc-jp", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"iso-2022-jp", "csiso2022jp iso-2022-jp"},
    {"shift_jis", "csshiftjis ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"euc-kr",
     "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 "
     "ksc_5601 windows-949"},
    {"utf-16be", "unicodefffe utf-16be"},
    {"utf-16le", "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
};

// Browsers look for a declaration this far into the page.
constexpr std::size_t kPrescanLength = 1024;

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// True when `s` holds `lower_prefix` at `pos`, ignoring the case of ASCII letters.
bool has_at(std::string_view s, std::size_t pos, std::string_view lower_prefix) {
  return pos <= s.size() && ascii::equals_lower(s.substr(pos, lower_prefix.size()), lower_prefix);
}

// The decoder for a label found in the page's own ASCII-compatible bytes.
std::optional<std::string> declared_encoding(std::string_view label) {
  auto encoding = encoding_for_label(label);
  if (!encoding) {
    if (ascii::to_lower(ascii::trim(label)) == "x-user-defined") return "windows-1252";
    return std::nullopt;
  }
  // A UTF-16 page could not have been read as ASCII to find the label.
  if (*encoding == "utf-16le" || *encoding == "utf-16be") return "utf-8";
  return encoding;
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

struct ByteOrderMark {
  std::string_view encoding;
  std::size_t length;
};

std::optional<ByteOrderMark> byte_order_mark(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Bom)) return ByteOrderMark{"utf-8", 3};
  if (bytes.starts_with("\xFF\xFE")) return ByteOrderMark{"utf-16le", 2};
  if (bytes.starts_with("\xFE\xFF")) return ByteOrderMark{"utf-16be", 2};
  return std::nullopt;
}

std::optional<std::string> detected_encoding(std::string_view bytes) {
  const auto label = encoding_detection::detect_encoding(bytes);
  return label ? encoding_for_label(*label) : std::nullopt;
}

std::size_t count_replacements(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = text.find(kReplacementCharacter); pos != std::string_view::npos;
       pos = text.find(kReplacementCharacter, pos + kReplacementCharacter.size())) {
    ++count;
  }
  return count;
}

}  // namespace

std::optional<std::string> encoding_for_label(std::string_view label) {
  const std::string key = ascii::to_lower(ascii::trim(label));
  if (key.empty()) return std::nullopt;
  for (const auto& group : kLabelGroups) {
    std::string_view labels = group.labels;
    for (;;) {
      const std::size_t space = labels.find(' ');
      if (labels.substr(0, space) == key) return std::string(group.encoding);
      if (space == std::string_view::npos) break;
      labels.remove_prefix(space + 1);
    }
  }
  return std::nullopt;
}

std::optional<std::string> declared_charset(std::string_view bytes) { return Prescan(bytes).run(); }

namespace {

// The page's text, or nullopt when that is the body itself: bytes after the
// byte-order mark (if any) that are valid UTF-8 and read as UTF-8. Leaving
// that case to the caller lets a body the caller owns become the text
// without a copy.
std::optional<std::string> decode_unless_utf8(std::string_view bytes, std::string_view& body) {
  body = bytes;
  std::vector<std::string> tried;
  std::optional<std::string> text;
  bool body_is_text = false;
  const auto attempt = [&](std::optional<std::string> encoding) {
    if (body_is_text || text || !encoding ||
        std::find(tried.begin(), tried.end(), *encoding) != tried.end()) {
      return;
    }
    if (*encoding == "utf-8") {
      body_is_text = is_valid_utf8(body);
    } else {
      text = text_codec::decode_strict(body, *encoding);
    }
    tried.push_back(std::move(*encoding));
  };

  const auto bom = byte_order_mark(bytes);
  if (bom) {
    body.remove_prefix(bom->length);
    attempt(std::string(bom->encoding));
  }
  if (!text && !body_is_text) {
    const auto label = declared_charset(body);
    attempt(label ? declared_encoding(*label) : std::nullopt);
  }
  if (!text && !body_is_text) attempt(detected_encoding(body));
  attempt("utf-8");
  if (body_is_text) return std::nullopt;  // without a BOM, it cannot start with one
  const std::size_t lossy_candidates = tried.size();
  attempt("windows-1252");

  if (!text) {
    // windows-1252 as a last resort is left out: failing on only five byte values, it would
    // often need the fewest replacements while turning a damaged GBK page into Latin letters.
    std::size_t fewest = 0;
    for (std::size_t i = 0; i < lossy_candidates; ++i) {
      std::string candidate = text_codec::decode_lossy(body, tried[i]);
      const std::size_t replacements = count_replacements(candidate);
      if (!text || replacements < fewest) {
        text = std::move(candidate);
        fewest = replacements;
      }
    }
  }
  // A BOM in an encoding it does not name, such as GB18030's, decodes to U+FEFF.
  if (!bom && text->starts_with(kUtf8Bom)) text->erase(0, kUtf8Bom.size());
  return text;
}

}  // namespace

std::string decode_document(std::string_view bytes) {
  std::string_view body;
  std::optional<std::string> text = decode_unless_utf8(bytes, body);
  return text ? std::move(*text) : std::string(body);
}

std::string decode_document(std::string&& bytes) {
  std::string_view body;
  std::optional<std::string> text = decode_unless_utf8(bytes, body);
  if (text) return std::move(*text);
  bytes.erase(0, bytes.size() - body.size());  // the byte-order mark, if any
  return std::move(bytes);
}

}  // namespace tianqi::html
