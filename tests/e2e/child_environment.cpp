/*
 * Builds a child process's environment in layers: inherited entries that pass a filter on their
 * names, then the locale and proxy settings, then the caller's entries, which win over both. For a
 * Windows program the locale comes from a directory looked up once and shared by later calls.
 */
#include "child_environment.h"

#include <cctype>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "compiled_locale.h"

extern char** environ;

namespace tianqi::test {

namespace fs = std::filesystem;

namespace {

std::string env_name(std::string_view entry) {
  // Without a '=' find gives npos, and the whole entry is taken as the name.
  return std::string(entry.substr(0, entry.find('=')));
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Inherited variables that would change how the child connects or what
// locale it runs in are dropped; the test states them itself.
bool inherited_variable_kept(const std::string& name) {
  const std::string l = lower(name);
  // Compared in lower case, so HTTP_PROXY and http_proxy both go; the locale names below match
  // only as spelled.
  if (l.ends_with("_proxy") || l == "request_method") return false;
  if (name == "LANG" || name == "LANGUAGE" || name == "LOCPATH" || name.starts_with("LC_")) {
    return false;
  }
  return true;
}

// Wine takes a Windows program's code pages from the locale: zh_CN.UTF-8 gives 936.
const std::string& windows_locale_dir() {
  static std::string dir;
  static std::once_flag once;
  // If the lambda throws, the flag stays unset and the next call tries again.
  std::call_once(once, [] {
    std::string why_not;
    const LocaleRecipe zh_cn_utf8{"zh_CN.UTF-8", "UTF-8",
                                  [](const fs::path&) { return std::string("-i zh_CN -f UTF-8"); }};
    dir = compiled_locale(zh_cn_utf8, why_not).string();
    if (dir.empty()) throw std::runtime_error("no zh_CN.UTF-8 locale for Wine: " + why_not);
  });
  return dir;
}

}  // namespace

std::vector<std::string> child_environment(bool windows_program,
                                           const std::optional<std::string>& http_proxy,
                                           const std::vector<std::string>& added) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (inherited_variable_kept(env_name(*e))) env.emplace_back(*e);
  }
  if (windows_program) {
    env.push_back("LOCPATH=" + windows_locale_dir());
    env.emplace_back("LC_ALL=zh_CN.UTF-8");
  } else {
    env.emplace_back("LC_ALL=C.UTF-8");
  }
  if (http_proxy && !http_proxy->empty()) env.push_back("http_proxy=" + *http_proxy);
  for (const std::string& extra : added) {
    const std::string name = env_name(extra);
    // Erasing first keeps one entry per name: an added "LC_ALL=" takes out "LC_ALL=C.UTF-8" and
    // leaves the variable set but empty. Of two added entries with the same name, the later one
    // stays.
    std::erase_if(env, [&](const std::string& e) { return env_name(e) == name; });
    env.push_back(extra);
  }
  return env;
}

}  // namespace tianqi::test
