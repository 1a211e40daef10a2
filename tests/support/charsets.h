#pragma once

// Whether this system's text codec has a converter for an encoding: tests of
// an encoding the system lacks skip, naming it.

#include <string>

#include "encoding/codec.h"

namespace tianqi::test {

inline bool codec_supports(const encoding::Charset& charset) {
  try {
    encoding::decode_strict("", charset);
    return true;
  } catch (const encoding::UnsupportedEncoding&) {
    return false;
  }
}

// A charset's name in test messages.
inline std::string charset_name(const encoding::Charset& charset) {
  if (const auto* codeset = std::get_if<encoding::Codeset>(&charset)) return codeset->name;
  return std::string(name(std::get<encoding::Encoding>(charset)));
}

}  // namespace tianqi::test
