// Bytes as the configuration file, then the lookup a run makes. Besides
// crashes and sanitizer reports it checks that only the reader's own failures
// come out, that a failed read leaves the reader as it was, and that every text the
// program would print is valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/config_reader.h"
#include "fuzz_check.h"
#include "text/utf8.h"

namespace {

// The encoding a run under the C locale reads the file in.
const tianqi::ConfigEncoding kEncoding = tianqi::locale_encoding("UTF-8", "the C locale");

// The lookup's answer, or the kind and text of its failure.
std::string look_up(const tianqi::ConfigReader& config) {
  try {
    const std::string code = config.get("locity", "code");
    REQUIRE(tianqi::is_valid_utf8(code));
    return "value:" + code;
  } catch (const tianqi::NoSectionError&) {
    return "no section";
  } catch (const tianqi::NoOptionError&) {
    return "no option";
  } catch (const tianqi::InterpolationError& error) {
    REQUIRE(tianqi::is_valid_utf8(error.what()));
    return std::string("interpolation:") + error.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  tianqi::ConfigReader config(kEncoding);
  config.read_bytes("[locity]\ncode = before\n", "first.ini");
  try {
    config.read_bytes(bytes, "opconfig.ini");
  } catch (const tianqi::ConfigParseError& error) {
    REQUIRE(tianqi::is_valid_utf8(error.what()));
    REQUIRE(look_up(config) == "value:before");
    return 0;
  }

  // Any failure other than the three lookup kinds escapes, and libFuzzer reports it.
  look_up(config);
  tianqi::ConfigReader fresh(kEncoding);
  fresh.read_bytes(bytes, "opconfig.ini");
  look_up(fresh);
  return 0;
}
