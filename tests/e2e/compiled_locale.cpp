#include "compiled_locale.h"

#include <stdio.h>   // popen
#include <stdlib.h>  // mkdtemp

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace tianqi::test {

namespace fs = std::filesystem;

namespace {

// Output of a shell command, or "" when it fails.
std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    if (pclose(p) != 0) out.clear();
  }
  return out;
}

}  // namespace

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

fs::path compiled_locale(const LocaleRecipe& recipe, std::string& why_not) {
  const auto works_in = [&](const fs::path& dir) {
    return command_output("LOCPATH=" + quoted(dir) + " LC_ALL=" + recipe.name +
                          " locale charmap 2>&1") == recipe.charmap + "\n";
  };
  // Compiling takes seconds, so the result is kept in the build tree: built
  // in a temporary directory and renamed into place, which also settles a
  // race between tests run in parallel.
  const fs::path cache = fs::path(E2E_CACHE_DIR) / ("locale-" + recipe.name);
  if (works_in(cache)) return cache;
  if (command_output("command -v localedef").empty()) {
    why_not = "localedef is not installed (Debian package \"locales\")";
    return {};
  }
  std::string pattern = (fs::path(E2E_CACHE_DIR) / "locale-build-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    why_not = "cannot make a directory in " E2E_CACHE_DIR;
    return {};
  }
  const fs::path build = pattern;
  // Its status and warnings about characters a small charmap lacks do not
  // matter; whether the locale works does.
  [[maybe_unused]] const int status = std::system(("localedef " + recipe.options(build) + " " +
                                                   quoted(build / recipe.name) + " >/dev/null 2>&1")
                                                      .c_str());
  std::error_code ec;
  if (!works_in(build)) {
    fs::remove_all(build, ec);
    why_not = "localedef could not build " + recipe.name + " (locale sources missing?)";
    return {};
  }
  fs::rename(build, cache, ec);
  if (ec) fs::remove_all(build, ec);  // another test got there first
  if (works_in(cache)) return cache;
  why_not = "the compiled " + recipe.name + " locale cannot be moved into " + cache.string();
  return {};
}

}  // namespace tianqi::test
