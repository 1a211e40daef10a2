// Reading a typical opconfig.ini and looking up the city code, as a run does.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "config/config_reader.h"

namespace {

// The encoding a run under a UTF-8 locale reads the file in.
const tianqi::ConfigEncoding kEncoding =
    tianqi::locale_encoding("UTF-8", "the locale set by LANG=C.UTF-8");

constexpr std::string_view typical_config =
    "# tianqi configuration\n"
    "# 城市代码见天气网站的城市页面地址\n"
    "; the forecast of this city is written to 天气.txt\n"
    "\n"
    "[DEFAULT]\n"
    "region = north\n"
    "language = zh\n"
    "\n"
    "[locity]\n"
    "name = 北京\n"
    "code = 101010100\n";

void config_read_and_get(benchmark::State& state) {
  for (auto _ : state) {
    tianqi::ConfigReader reader(kEncoding);
    reader.read_bytes(typical_config, "opconfig.ini");
    std::string code = reader.get("locity", "code");
    benchmark::DoNotOptimize(code.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * typical_config.size()));
}

}  // namespace

BENCHMARK(config_read_and_get);

namespace {

// Options that each refer `fan_out` times to the next, `levels` deep, down to
// `leaf`: unchecked, "code" would expand to fan_out^levels leaves.
std::string multiplying_references(int levels, int fan_out, const std::string& leaf) {
  std::string text = "[locity]\n";
  for (int i = 0; i < levels; ++i) {
    if (i == 0) {
      text += "code";
    } else {
      text += 'a';
      text += std::to_string(i);
    }
    text += " = ";
    for (int j = 0; j < fan_out; ++j) {
      text += "%(a";
      text += std::to_string(i + 1);
      text += ")s";
    }
    text += '\n';
  }
  text += 'a';
  text += std::to_string(levels);
  text += " = ";
  text += leaf;
  text += '\n';
  return text;
}

// The worst files for interpolation: ten levels (the most allowed) of ten
// references each, to a leaf of ten bytes (the expansion would be 100 GB) or
// to an empty one (10^10 references that produce nothing). Both must end at
// once: the first at the size cap, the second because each value is expanded
// once per lookup.
void config_interpolation_worst_case(benchmark::State& state) {
  const std::string text = multiplying_references(10, 10, state.range(0) != 0 ? "0123456789" : "");
  tianqi::ConfigReader reader(kEncoding);
  reader.read_bytes(text, "opconfig.ini");
  for (auto _ : state) {
    std::string code;
    try {
      code = reader.get("locity", "code");
    } catch (const tianqi::InterpolationError& error) {
      code = error.what();
    }
    benchmark::DoNotOptimize(code.data());
  }
}

}  // namespace

BENCHMARK(config_interpolation_worst_case)
    ->ArgName("leaf_bytes")
    ->Arg(10)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
