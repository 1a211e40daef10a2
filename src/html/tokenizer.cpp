#include "html/tokenizer.h"

#include <array>
#include <cstring>
#include <unordered_map>

#include "html/entities.h"
#include "text/ascii.h"

namespace tianqi::html {
namespace {

constexpr std::size_t kEndOfInput = std::string_view::npos;

// Character classes of the tag states, one table lookup per byte.
enum : unsigned char { kSpace = 1, kEndsTagName = 2, kEndsAttributeName = 4, kEndsUnquoted = 8 };

constexpr std::array<unsigned char, 256> kClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    if (ascii::is_space(static_cast<char>(c))) {
      classes[c] = kSpace | kEndsTagName | kEndsAttributeName | kEndsUnquoted;
    }
  }
  classes['/'] = kEndsTagName | kEndsAttributeName;
  classes['>'] = kEndsTagName | kEndsAttributeName | kEndsUnquoted;
  classes['='] = kEndsAttributeName;
  return classes;
}();

bool has_class(char c, unsigned char character_class) {
  return (kClasses[static_cast<unsigned char>(c)] & character_class) != 0;
}

// Index of the first `c` at or after `from`, or npos.
std::size_t find_byte(std::string_view s, char c, std::size_t from) {
  if (from >= s.size()) return std::string_view::npos;
  const void* hit = std::memchr(s.data() + from, c, s.size() - from);
  return hit == nullptr ? std::string_view::npos
                        : static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
}

void append_lower(std::string_view s, std::string& out) {
  const std::size_t at = out.size();
  out.append(s);
  for (std::size_t i = at; i < out.size(); ++i) out[i] = ascii::to_lower(out[i]);
}

}  // namespace

bool Tokenizer::next(Token& token) {
  while (pos_ < input_.size()) {
    if (raw_ != Raw::none) {
      if (raw_text(token)) return true;
    } else if (input_[pos_] == '<' && starts_markup(pos_ + 1)) {
      if (markup(token)) return true;
    } else {
      data(token);
      return true;
    }
  }
  return false;
}

// Whether the "<" just before `after_lt` opens a tag, comment or the like.
// Anything else ("<3级", "< ", "<" or "</" at the end) is text.
bool Tokenizer::starts_markup(std::size_t after_lt) const {
  if (after_lt >= input_.size()) return false;
  const char c = input_[after_lt];
  return ascii::is_alpha(c) || c == '!' || c == '?' || (c == '/' && after_lt + 1 < input_.size());
}

void Tokenizer::data(Token& token) {
  const std::size_t begin = pos_;
  // A "<" at the start is known not to open markup.
  std::size_t search = input_[pos_] == '<' ? pos_ + 1 : pos_;
  std::size_t end = input_.size();
  for (;;) {
    const std::size_t lt = find_byte(input_, '<', search);
    if (lt == std::string_view::npos) break;
    if (starts_markup(lt + 1)) {
      end = lt;
      break;
    }
    search = lt + 1;
  }
  pos_ = end;
  set_text(token, input_.substr(begin, end - begin), true);
}

// Text of "script" and "style" (kept as written) or of "title" and "textarea"
// (references decoded), up to the end tag of the same name.
bool Tokenizer::raw_text(Token& token) {
  const std::size_t begin = pos_;
  const std::size_t name_size = raw_end_name_.size();
  std::size_t end = input_.size();
  for (std::size_t search = pos_;;) {
    const std::size_t lt = find_byte(input_, '<', search);
    if (lt == std::string_view::npos) break;
    // "</script" must be followed by what can follow a tag name.
    if (lt + 2 + name_size < input_.size() && input_[lt + 1] == '/' &&
        ascii::equals_lower(input_.substr(lt + 2, name_size), raw_end_name_)) {
      const char after = input_[lt + 2 + name_size];
      if (ascii::is_space(after) || after == '/' || after == '>') {
        end = lt;
        break;
      }
    }
    search = lt + 1;
  }
  const bool decode = raw_ == Raw::rcdata;
  raw_ = Raw::none;
  pos_ = end;
  if (end == begin) return false;
  set_text(token, input_.substr(begin, end - begin), decode);
  return true;
}

void Tokenizer::set_text(Token& token, std::string_view text, bool decode) {
  token.kind = Token::Kind::text;
  if (decode && std::memchr(text.data(), '&', text.size()) != nullptr) {
    text_buffer_.clear();
    append_decoded(text, ReferenceContext::text, text_buffer_);
    token.text = text_buffer_;
  } else {
    token.text = text;
  }
}

// At a "<" that starts_markup accepted. Returns false when nothing is emitted.
bool Tokenizer::markup(Token& token) {
  const char c = input_[pos_ + 1];
  if (ascii::is_alpha(c)) return tag(token, false);
  if (c == '/') {
    const char c2 = input_[pos_ + 2];
    if (ascii::is_alpha(c2)) return tag(token, true);
    if (c2 == '>') {  // "</>" is dropped
      pos_ += 3;
      return false;
    }
    bogus_comment(token, pos_ + 2);  // "</3 ...>"
    return true;
  }
  if (c == '?') {
    bogus_comment(token, pos_ + 1);
    return true;
  }
  const std::string_view rest = input_.substr(pos_ + 2);  // after "<!"
  if (rest.starts_with("--")) {
    comment(token);
    return true;
  }
  if (rest.size() >= 7 && ascii::equals_lower(rest.substr(0, 7), "doctype")) {
    const std::size_t gt = find_byte(input_, '>', pos_ + 9);
    pos_ = gt == std::string_view::npos ? input_.size() : gt + 1;
    return false;
  }
  // Everything else after "<!", "<![CDATA[" included, is a bogus comment in HTML content.
  bogus_comment(token, pos_ + 2);
  return true;
}

void Tokenizer::bogus_comment(Token& token, std::size_t begin) {
  const std::size_t gt = find_byte(input_, '>', begin);
  pos_ = gt == std::string_view::npos ? input_.size() : gt + 1;
  token.kind = Token::Kind::comment;
}

// "<!--" ... "-->" (or "--!>"); "<!-->" and "<!--->" are complete comments.
void Tokenizer::comment(Token& token) {
  token.kind = Token::Kind::comment;
  const std::size_t body = pos_ + 4;
  if (body < input_.size() && input_[body] == '>') {
    pos_ = body + 1;
    return;
  }
  if (body + 1 < input_.size() && input_[body] == '-' && input_[body + 1] == '>') {
    pos_ = body + 2;
    return;
  }
  for (std::size_t search = body;;) {
    const std::size_t gt = find_byte(input_, '>', search);
    if (gt == std::string_view::npos) {
      pos_ = input_.size();
      return;
    }
    const bool dashes = gt >= body + 2 && input_[gt - 1] == '-' && input_[gt - 2] == '-';
    const bool bang =
        gt >= body + 3 && input_[gt - 1] == '!' && input_[gt - 2] == '-' && input_[gt - 3] == '-';
    if (dashes || bang) {
      pos_ = gt + 1;
      return;
    }
    search = gt + 1;
  }
}

// A start or end tag from its "<". Returns false when the input ends inside
// the tag, which drops it.
bool Tokenizer::tag(Token& token, bool end_tag) {
  std::size_t p = tag_name(pos_ + (end_tag ? 2 : 1), token);
  token.self_closing = false;
  attribute_buffer_.clear();
  spans_.clear();

  bool closed = false;
  while (!closed) {
    while (p < input_.size() && has_class(input_[p], kSpace)) ++p;
    if (p >= input_.size()) break;
    if (input_[p] == '>') {
      ++p;
      closed = true;
    } else if (input_[p] == '/') {
      ++p;  // a stray "/" between attributes is skipped
      if (p < input_.size() && input_[p] == '>') {
        token.self_closing = true;
        ++p;
        closed = true;
      }
    } else {
      p = attribute(p);
      if (p == kEndOfInput) break;
    }
  }
  if (!closed) {
    pos_ = input_.size();
    return false;
  }
  pos_ = p;

  if (end_tag) {
    token.kind = Token::Kind::end_tag;
    token.attributes.clear();
    return true;
  }
  token.kind = Token::Kind::start_tag;
  finish_start_tag(token);
  if (!token.self_closing) enter_raw_text(token.name);
  return true;
}

// The tag's name from its first character, lower-cased; returns the index
// after it.
std::size_t Tokenizer::tag_name(std::size_t p, Token& token) {
  const std::size_t name_begin = p;
  bool upper = false;
  while (p < input_.size() && !has_class(input_[p], kEndsTagName))
    upper |= ascii::is_upper(input_[p++]);
  token.name = input_.substr(name_begin, p - name_begin);
  if (upper) {
    name_buffer_.clear();
    append_lower(token.name, name_buffer_);
    token.name = name_buffer_;
  }
  return p;
}

// One attribute from the first character of its name, which may be "=";
// appends it to spans_ and returns the index after it, or kEndOfInput.
std::size_t Tokenizer::attribute(std::size_t p) {
  const std::size_t attr_begin = p++;
  bool attr_upper = ascii::is_upper(input_[attr_begin]);
  while (p < input_.size() && !has_class(input_[p], kEndsAttributeName)) {
    attr_upper |= ascii::is_upper(input_[p++]);
  }
  AttributeSpan span;
  span.name = {attr_begin, p - attr_begin, false};
  if (attr_upper) {
    span.name = {attribute_buffer_.size(), p - attr_begin, true};
    append_lower(input_.substr(attr_begin, p - attr_begin), attribute_buffer_);
  }
  while (p < input_.size() && has_class(input_[p], kSpace)) ++p;
  if (p < input_.size() && input_[p] == '=') {
    ++p;
    while (p < input_.size() && has_class(input_[p], kSpace)) ++p;
    p = p < input_.size() ? attribute_value(p, span.value) : kEndOfInput;
    if (p == kEndOfInput) return kEndOfInput;
  }
  spans_.push_back(span);
  return p;
}

// After a start tag: "script" and "style" hold raw text, "title" and
// "textarea" text without tags, up to their own end tag.
void Tokenizer::enter_raw_text(std::string_view name) {
  if (name == "script" || name == "style") {
    raw_ = Raw::raw_text;
    raw_end_name_ = name == "script" ? "script" : "style";
  } else if (name == "title" || name == "textarea") {
    raw_ = Raw::rcdata;
    raw_end_name_ = name == "title" ? "title" : "textarea";
  }
}

// Reads a value from its first character (white space already skipped);
// returns the index after it, or kEndOfInput.
std::size_t Tokenizer::attribute_value(std::size_t p, Piece& value) {
  const char quote = input_[p];
  std::size_t begin = p;
  std::size_t end = p;
  std::size_t next = p;
  if (quote == '"' || quote == '\'') {
    const std::size_t close = find_byte(input_, quote, p + 1);
    if (close == std::string_view::npos) return kEndOfInput;
    begin = p + 1;
    end = close;
    next = close + 1;
  } else if (quote == '>') {
    return p;  // "a=>" has an empty value
  } else {
    while (end < input_.size() && !has_class(input_[end], kEndsUnquoted)) ++end;
    if (end >= input_.size()) return kEndOfInput;
    next = end;
  }
  const std::string_view raw = input_.substr(begin, end - begin);
  if (std::memchr(raw.data(), '&', raw.size()) == nullptr) {
    value = {begin, raw.size(), false};
  } else {
    const std::size_t at = attribute_buffer_.size();
    append_decoded(raw, ReferenceContext::attribute, attribute_buffer_);
    value = {at, attribute_buffer_.size() - at, true};
  }
  return next;
}

// Views for the attributes, a repeated name keeping its first place and its last value.
void Tokenizer::finish_start_tag(Token& token) {
  token.attributes.clear();
  if (spans_.size() <= 16) {
    for (const AttributeSpan& s : spans_) {
      const TokenAttribute attribute{view(s.name), view(s.value)};
      bool repeated = false;
      for (TokenAttribute& earlier : token.attributes) {
        if (earlier.name == attribute.name) {
          earlier.value = attribute.value;
          repeated = true;
          break;
        }
      }
      if (!repeated) token.attributes.push_back(attribute);
    }
    return;
  }
  // Many attributes in one tag: index them so that a hostile page stays linear.
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(spans_.size());
  for (const AttributeSpan& s : spans_) {
    const TokenAttribute attribute{view(s.name), view(s.value)};
    auto [it, inserted] = index.emplace(attribute.name, token.attributes.size());
    if (inserted) {
      token.attributes.push_back(attribute);
    } else {
      token.attributes[it->second].value = attribute.value;
    }
  }
}

}  // namespace tianqi::html
