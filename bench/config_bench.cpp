// Reading a typical opconfig.ini and looking up the city code, as a run does.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "config_reader.h"

namespace {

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
    tianqi::ConfigReader reader;
    reader.read_bytes(typical_config, "opconfig.ini");
    std::string code = reader.get("locity", "code");
    benchmark::DoNotOptimize(code.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * typical_config.size()));
}

}  // namespace

BENCHMARK(config_read_and_get);
