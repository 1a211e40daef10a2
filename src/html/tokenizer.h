#pragma once

// Splits HTML text into tags, text and comments the way the HTML5 tokenizer
// does, without any of the tree-construction fix-ups: the tree builder in
// document.cpp takes the tokens as written.
//
// - A "<" that opens no tag, comment or declaration ("<3级", "< ", a "<" at
//   the end) is text. "</>" is dropped; "</3", "<?...>" and "<!...>" other
//   than comments and doctypes are bogus comments up to the next ">".
// - "script" and "style" hold raw text up to their own end tag; "title" and
//   "textarea" hold text with references decoded but no tags. Written with
//   "/>", they hold nothing.
// - Character references are decoded in text and attribute values (see
//   entities.h). NUL and carriage returns are kept as written.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tianqi::html {

struct TokenAttribute {
  std::string_view name;   // lower-cased
  std::string_view value;  // references decoded; empty when written without a value
};

struct Token {
  enum class Kind { text, start_tag, end_tag, comment };

  Kind kind = Kind::text;
  std::string_view text;  // text: the characters, references decoded outside raw text
  std::string_view name;  // tags: the lower-cased tag name
  // Start tags: one entry per name, in order of first appearance, carrying the
  // value written last.
  std::vector<TokenAttribute> attributes;
  bool self_closing = false;  // start tags written with "/>"
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view input) : input_(input) {}

  // Reads the next token; false at the end of the input. The views in `token`
  // point into the input or into this tokenizer and stay valid until the next
  // call. Doctypes and "</>" yield no token; an unterminated tag at the end of
  // the input is dropped, as browsers do.
  bool next(Token& token);

 private:
  enum class Raw : std::uint8_t { none, raw_text, rcdata };

  // Part of a tag: a slice of the input, or of attribute_buffer_ when it had
  // to be rewritten (a name lower-cased, a value with references decoded).
  struct Piece {
    std::size_t begin = 0;
    std::size_t size = 0;
    bool in_buffer = false;
  };
  struct AttributeSpan {
    Piece name, value;
  };
  std::string_view view(const Piece& piece) const {
    return std::string_view(piece.in_buffer ? std::string_view(attribute_buffer_) : input_)
        .substr(piece.begin, piece.size);
  }

  bool starts_markup(std::size_t after_lt) const;
  void data(Token& token);
  bool raw_text(Token& token);
  bool markup(Token& token);
  void bogus_comment(Token& token, std::size_t begin);
  void comment(Token& token);
  bool tag(Token& token, bool end_tag);
  std::size_t tag_name(std::size_t pos, Token& token);
  std::size_t attribute(std::size_t pos);
  void enter_raw_text(std::string_view name);
  std::size_t attribute_value(std::size_t pos, Piece& value);
  void finish_start_tag(Token& token);
  void set_text(Token& token, std::string_view text, bool decode);

  std::string_view input_;
  std::size_t pos_ = 0;
  Raw raw_ = Raw::none;
  std::string_view raw_end_name_;  // the tag whose end tag ends raw text
  std::string text_buffer_;        // decoded text
  std::string name_buffer_;        // a lower-cased tag name
  std::string attribute_buffer_;   // rewritten names and values of the current tag
  std::vector<AttributeSpan> spans_;
};

}  // namespace tianqi::html
