#include "platform/text_codec.h"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "utf8.h"

namespace tianqi::text_codec {
namespace {

class Converter {
 public:
  Converter(std::string_view to, std::string_view from) {
    handle_ = iconv_open(std::string(to).c_str(), std::string(from).c_str());
    if (handle_ == reinterpret_cast<iconv_t>(-1)) {
      throw UnsupportedEncoding("unsupported character encoding \"" + std::string(from) +
                                "\" -> \"" + std::string(to) + "\"");
    }
  }
  ~Converter() { iconv_close(handle_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much as it can. Returns false at an invalid or incomplete sequence,
  // with `in` pointing at it.
  bool convert(const char*& in, size_t& in_left, std::string& out) {
    char buffer[16384];
    while (in_left > 0) {
      char* out_ptr = buffer;
      size_t out_left = sizeof buffer;
      const size_t result = iconv(handle_, const_cast<char**>(&in), &in_left, &out_ptr, &out_left);
      out.append(buffer, out_ptr);
      if (result == static_cast<size_t>(-1)) {
        if (errno == E2BIG) continue;
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        return false;
      }
    }
    char* out_ptr = buffer;
    size_t out_left = sizeof buffer;
    iconv(handle_, nullptr, nullptr, &out_ptr, &out_left);  // flush any shift state
    out.append(buffer, out_ptr);
    return true;
  }

 private:
  iconv_t handle_;
};

// iconv's names for the WHATWG encodings; other names (a locale's codeset)
// go to iconv as they are.
struct IconvName {
  std::string_view whatwg;
  const char* iconv;
};

constexpr IconvName kIconvNames[] = {
    {"utf-8", "UTF-8"},
    {"ibm866", "IBM866"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"koi8-r", "KOI8-R"},
    {"koi8-u", "KOI8-U"},
    {"macintosh", "MACINTOSH"},
    {"windows-874", "WINDOWS-874"},
    {"windows-1250", "WINDOWS-1250"},
    {"windows-1251", "WINDOWS-1251"},
    {"windows-1252", "WINDOWS-1252"},
    {"windows-1253", "WINDOWS-1253"},
    {"windows-1254", "WINDOWS-1254"},
    {"windows-1255", "WINDOWS-1255"},
    {"windows-1256", "WINDOWS-1256"},
    {"windows-1257", "WINDOWS-1257"},
    {"windows-1258", "WINDOWS-1258"},
    {"x-mac-cyrillic", "MAC-CYRILLIC"},
    // Pages labelled gb2312 routinely hold GBK characters; GB18030 decodes both.
    {"gbk", "GB18030"},
    {"gb18030", "GB18030"},
    {"big5", "BIG5-HKSCS"},
    {"euc-jp", "EUC-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    // glibc's SHIFT_JIS reads 0x5C as a yen sign; CP932 reads it as browsers do.
    {"shift_jis", "CP932"},
    {"euc-kr", "CP949"},
    {"utf-16be", "UTF-16BE"},
    {"utf-16le", "UTF-16LE"},
};

std::string iconv_name(std::string_view encoding) {
  for (const auto& name : kIconvNames) {
    if (name.whatwg == encoding) return name.iconv;
  }
  return std::string(encoding);
}

// glibc's GB18030 rejects some sequences that the browsers' decoder of the
// gbk and gb18030 labels reads: the single byte 0x80, which GBK pages (code
// page 936) use for the euro sign, and the four-byte codes of 18 characters
// that GB18030-2022 moved to two-byte codes (glibc decodes the two-byte codes
// as browsers do). Everywhere else the two agree, except that glibc reads
// FE51, FE52, FE53, FE6C, FE76 and FE91 as the CJK characters that browsers'
// private-use code points stand for; glibc's reading is kept there.
struct Gb18030Addition {
  std::string_view bytes;
  std::string_view utf8;
};

constexpr Gb18030Addition kGb18030Additions[] = {
    {"\x80", "\u20AC"},
    {"\x82\x35\x90\x37", "\u9FB4"},
    {"\x82\x35\x90\x38", "\u9FB5"},
    {"\x82\x35\x90\x39", "\u9FB6"},
    {"\x82\x35\x91\x30", "\u9FB7"},
    {"\x82\x35\x91\x31", "\u9FB8"},
    {"\x82\x35\x91\x32", "\u9FB9"},
    {"\x82\x35\x91\x33", "\u9FBA"},
    {"\x82\x35\x91\x34", "\u9FBB"},
    {"\x84\x31\x82\x36", "\uFE10"},
    {"\x84\x31\x82\x37", "\uFE11"},
    {"\x84\x31\x82\x38", "\uFE12"},
    {"\x84\x31\x82\x39", "\uFE13"},
    {"\x84\x31\x83\x30", "\uFE14"},
    {"\x84\x31\x83\x31", "\uFE15"},
    {"\x84\x31\x83\x32", "\uFE16"},
    {"\x84\x31\x83\x33", "\uFE17"},
    {"\x84\x31\x83\x34", "\uFE18"},
    {"\x84\x31\x83\x35", "\uFE19"},
};

// The browsers' reading of a whole sequence that glibc rejects, or null.
const Gb18030Addition* gb18030_addition(std::string_view sequence) {
  const unsigned char lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 2 || (sequence.size() == 1 && lead != 0x80) ||
      (sequence.size() == 4 && lead != 0x82 && lead != 0x84)) {
    return nullptr;  // the common case, decided without a search
  }
  for (const Gb18030Addition& addition : kGb18030Additions) {
    if (addition.bytes == sequence) return &addition;
  }
  return nullptr;
}

bool is_gb18030_group(std::string_view encoding) {
  return encoding == "gbk" || encoding == "gb18030";
}

// The length of the GB18030 sequence at `i`: 1 for a single byte, and for a
// lead byte that starts no well-formed sequence, which is then left to iconv
// to reject; else 2 or 4.
std::size_t gb18030_sequence_length(std::string_view bytes, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0;
  };
  const auto in = [](unsigned char b, unsigned char low, unsigned char high) {
    return b >= low && b <= high;
  };
  if (!in(byte(i), 0x81, 0xFE)) return 1;
  const unsigned char second = byte(i + 1);
  if (in(second, 0x40, 0x7E) || in(second, 0x80, 0xFE)) return 2;
  if (in(second, 0x30, 0x39) && in(byte(i + 2), 0x81, 0xFE) && in(byte(i + 3), 0x30, 0x39)) {
    return 4;
  }
  return 1;
}

// Decodes GB18030 as the browsers do: runs of sequences glibc reads alike go
// to `decode_run`, which appends their text to `out` or returns false; the
// additions are appended in between. Splitting only at whole sequences keeps
// 0x80 as the trail byte of a two-byte code out of it.
template <class DecodeRun>
bool decode_gb18030(std::string_view bytes, std::string& out, DecodeRun decode_run) {
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    // ASCII, most of a page's bytes, is never one of the additions.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = gb18030_sequence_length(bytes, i);
    if (const Gb18030Addition* addition = gb18030_addition(bytes.substr(i, length))) {
      if (!decode_run(bytes.substr(run_start, i - run_start))) return false;
      out += addition->utf8;
      run_start = i + length;
    }
    i += length;
  }
  return decode_run(bytes.substr(run_start));
}

bool is_utf8_name(std::string_view encoding) {
  return strcasecmp(std::string(encoding).c_str(), "UTF-8") == 0 ||
         strcasecmp(std::string(encoding).c_str(), "UTF8") == 0;
}

}  // namespace

std::optional<std::string> decode_strict(std::string_view bytes, std::string_view encoding) {
  if (is_utf8_name(encoding)) {
    if (!is_valid_utf8(bytes)) return std::nullopt;
    return std::string(bytes);
  }
  Converter converter("UTF-8", iconv_name(encoding));
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  const auto decode_run = [&](std::string_view run) {
    const char* in = run.data();
    size_t in_left = run.size();
    return converter.convert(in, in_left, out);
  };
  const bool decoded =
      is_gb18030_group(encoding) ? decode_gb18030(bytes, out, decode_run) : decode_run(bytes);
  if (!decoded) return std::nullopt;
  return out;
}

namespace {

// Decodes `bytes`, passing each invalid byte to `replace`, which appends what
// stands for it.
template <class Replace>
std::string decode_replacing(std::string_view bytes, std::string_view encoding, Replace replace) {
  // iconv lets some ill-formed UTF-8 through (values past U+10FFFF), so UTF-8
  // is checked here.
  if (is_utf8_name(encoding)) return decode_utf8_replacing(bytes, replace);
  Converter converter("UTF-8", iconv_name(encoding));
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  // A bad UTF-16 unit is two bytes; stepping over one would misread the rest.
  const size_t unit = iconv_name(encoding).starts_with("UTF-16") ? 2 : 1;
  const auto decode_run = [&](std::string_view run) {
    const char* in = run.data();
    size_t in_left = run.size();
    while (!converter.convert(in, in_left, out)) {
      replace(*in, out);
      const size_t skip = std::min(unit, in_left);
      in += skip;
      in_left -= skip;
    }
    return true;
  };
  if (is_gb18030_group(encoding)) {
    decode_gb18030(bytes, out, decode_run);
  } else {
    decode_run(bytes);
  }
  return out;
}

}  // namespace

std::string decode_lossy(std::string_view bytes, std::string_view encoding) {
  return decode_replacing(bytes, encoding, [](char, std::string& out) { out += "\uFFFD"; });
}

std::string decode_escaped(std::string_view bytes, std::string_view encoding) {
  return decode_replacing(bytes, encoding, [](char byte, std::string& out) {
    constexpr char kHex[] = "0123456789ABCDEF";
    const auto value = static_cast<unsigned char>(byte);
    out += "\\x";
    out += kHex[value >> 4];
    out += kHex[value & 0xF];
  });
}

std::string encode_lossy(std::string_view utf8, std::string_view encoding) {
  Converter converter(iconv_name(encoding), "UTF-8");
  std::string out;
  const char* in = utf8.data();
  size_t in_left = utf8.size();
  while (!converter.convert(in, in_left, out)) {
    out += '?';
    // Skip the whole UTF-8 sequence that could not be represented.
    do {
      ++in;
      --in_left;
    } while (in_left > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
  }
  return out;
}

}  // namespace tianqi::text_codec
