#pragma once

// Locales compiled with localedef for LOCPATH, so that a test can run the
// program in a locale the system may not have installed.

#include <filesystem>
#include <functional>
#include <string>

namespace tianqi::test {

// How localedef compiles a locale for LOCPATH.
struct LocaleRecipe {
  std::string name;     // the LC_ALL value, e.g. "zh_CN.GB18030"
  std::string charmap;  // what `locale charmap` answers in it
  // localedef's options but the output directory; may first write files into `build`.
  std::function<std::string(const std::filesystem::path& build)> options;
};

// The recipe's locale compiled for LOCPATH, kept in the build tree; empty
// with `why_not` set when it cannot be built.
std::filesystem::path compiled_locale(const LocaleRecipe& recipe, std::string& why_not);

// `path` in single quotes for a shell command.
std::string quoted(const std::filesystem::path& path);

}  // namespace tianqi::test
