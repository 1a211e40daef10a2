// The system's converters: iconv.
#include "platform/text_converter.h"

#include <iconv.h>

#include <cerrno>
#include <string>

namespace tianqi::platform {
namespace {

// iconv's name for a charset: a codeset is named as the locale names it.
std::string iconv_name(const Charset& charset) {
  if (const auto* codeset = std::get_if<Codeset>(&charset)) return codeset->name;
  return encoding::iconv_name(std::get<encoding::Encoding>(charset));
}

iconv_t open_converter(const std::string& to, const std::string& from) {
  const iconv_t handle = iconv_open(to.c_str(), from.c_str());
  if (handle == reinterpret_cast<iconv_t>(-1)) {
    throw UnsupportedEncoding("unsupported character encoding \"" + from + "\" -> \"" + to + "\"");
  }
  return handle;
}

// Converts as much of `bytes` as it can, appending to `out`; returns how many
// bytes were converted: all, or up to the invalid or incomplete sequence that
// stopped iconv.
std::size_t convert(iconv_t handle, std::string_view bytes, std::string& out) {
  char buffer[16384];
  const char* in = bytes.data();
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t result =
        iconv(handle, const_cast<char**>(&in), &in_left, &out_ptr, &out_left);
    out.append(buffer, out_ptr);
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
      iconv(handle, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
      return static_cast<std::size_t>(in - bytes.data());
    }
  }
  char* out_ptr = buffer;
  std::size_t out_left = sizeof buffer;
  iconv(handle, nullptr, nullptr, &out_ptr, &out_left);  // flush any shift state
  out.append(buffer, out_ptr);
  return bytes.size();
}

}  // namespace

struct Decoder::State {
  iconv_t handle;
};

Decoder::Decoder(const Charset& from)
    : state_(new State{open_converter("UTF-8", iconv_name(from))}) {}

Decoder::~Decoder() { iconv_close(state_->handle); }

std::size_t Decoder::decode(std::string_view bytes, std::string& out) {
  return convert(state_->handle, bytes, out);
}

struct Encoder::State {
  iconv_t handle;
};

Encoder::Encoder(const Charset& to) : state_(new State{open_converter(iconv_name(to), "UTF-8")}) {}

Encoder::~Encoder() { iconv_close(state_->handle); }

std::size_t Encoder::encode(std::string_view utf8, std::string& out) {
  return convert(state_->handle, utf8, out);
}

}  // namespace tianqi::platform
