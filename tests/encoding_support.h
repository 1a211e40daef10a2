#pragma once

// Whether this system's text codec has a converter for an encoding: tests of
// an encoding the system lacks skip, naming it.

#include <string_view>

#include "platform/text_codec.h"

namespace tianqi::test {

inline bool codec_supports(std::string_view encoding) {
  try {
    text_codec::decode_strict("", encoding);
    return true;
  } catch (const text_codec::UnsupportedEncoding&) {
    return false;
  }
}

}  // namespace tianqi::test
