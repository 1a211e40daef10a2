#pragma once

// What the text codec (encoding/codec.h) asks of the system's converters.
// Each system provides these in its twin (src/platform/<system>/text_converter.cpp):
// the converters only convert, and say where they had to stop; what happens
// to the bytes they stop at is the codec's business.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "encoding/encodings.h"

namespace tianqi::platform {

// The encoding of the system's own text (its configuration files, its
// console), as the locale unit (platform/locale.h) finds it.
struct Codeset {
  std::string name;  // as the system names it: "UTF-8", "GB18030"; "gbk" or "cp437" on Windows
  unsigned code_page = 0;  // the Windows code page; 0 on systems without code pages
  bool operator==(const Codeset&) const = default;
};

// What text is converted from or into: a page's encoding or a codeset.
using Charset = std::variant<encoding::Encoding, Codeset>;

// The system has no converter for the encoding.
class UnsupportedEncoding : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The system's converter from one charset into UTF-8. The codec reads UTF-8
// and UTF-16 itself and never asks for them.
class Decoder {
 public:
  // Throws UnsupportedEncoding when the system cannot convert `from`.
  explicit Decoder(const Charset& from);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Appends the text of `bytes` to `out` as far as it can read them and
  // returns how far that is: bytes.size(), or where the first invalid or
  // incomplete sequence starts. Each call starts afresh.
  std::size_t decode(std::string_view bytes, std::string& out);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The system's converter from UTF-8 into one charset.
class Encoder {
 public:
  // Throws UnsupportedEncoding when the system cannot convert into `to`.
  explicit Encoder(const Charset& to);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Appends `utf8` converted to `out` as far as it can and returns how far
  // that is: utf8.size(), or where the first character starts that the
  // charset cannot hold (or that is no well-formed UTF-8).
  std::size_t encode(std::string_view utf8, std::string& out);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tianqi::platform
