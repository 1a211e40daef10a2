/*
 * Checks the words that tell a user which environment variable decided the codeset of the config.
 * Each row sets LC_ALL, LC_CTYPE and LANG, asks config_codeset_origin() afresh and compares its
 * wording by codeset_origin_words() with the row's text. The environment belongs to the whole
 * process, so one LocaleVariables object lives around the loop and puts back what it found.
 */
#include "platform/locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "config/config_encoding.h"

namespace tianqi::platform {
namespace {

// In the order POSIX looks them up for LC_CTYPE, the first non-empty one winning; the indices 0 to
// 2 below follow it.
constexpr const char* kVariables[] = {"LC_ALL", "LC_CTYPE", "LANG"};

// Sets the three locale variables for one case and restores them after.
class LocaleVariables {
 public:
  LocaleVariables() {
    for (int i = 0; i < 3; ++i) {
      // Copied into a string, as a later setenv may invalidate the pointer getenv gave.
      if (const char* value = std::getenv(kVariables[i])) saved_[i] = value;
    }
  }
  ~LocaleVariables() {
    // A variable that was unset was saved as nullopt and is unset again, not left empty.
    for (int i = 0; i < 3; ++i) set(i, saved_[i]);
  }
  LocaleVariables(const LocaleVariables&) = delete;
  LocaleVariables& operator=(const LocaleVariables&) = delete;

  static void set(int i, const std::optional<std::string>& value) {
    if (value) {
      setenv(kVariables[i], value->c_str(), 1);
    } else {
      unsetenv(kVariables[i]);
    }
  }

 private:
  std::optional<std::string> saved_[3];
};

TEST(LocaleTest, ConfigCodesetOriginNamesTheVariableThatChoseIt) {
  struct Case {
    std::optional<std::string> lc_all, lc_ctype, lang;
    std::string origin;
  };
  const std::string kLacking = "xx_XX.NO-SUCH-CODESET";
  const Case cases[] = {
      {"C.UTF-8", "C", "C", "the locale set by LC_ALL=C.UTF-8"},
      {std::nullopt, "C.UTF-8", "C", "the locale set by LC_CTYPE=C.UTF-8"},
      {std::nullopt, std::nullopt, "C", "the locale set by LANG=C"},
      // An empty value counts as unset.
      {"", "", "C.UTF-8", "the locale set by LANG=C.UTF-8"},
      {std::nullopt, std::nullopt, std::nullopt,
       "the default C locale (LC_ALL, LC_CTYPE and LANG are unset)"},
      {"", "", "", "the default C locale (LC_ALL, LC_CTYPE and LANG are unset)"},
      // A locale that is not installed leaves the C locale in force.
      {std::nullopt, std::nullopt, kLacking,
       "the C locale, as LANG=" + kLacking + " names a locale this system lacks"},
      {kLacking, "C.UTF-8", "C",
       "the C locale, as LC_ALL=" + kLacking + " names a locale this system lacks"},
  };
  const LocaleVariables restore;
  for (const Case& c : cases) {
    // All three are written in each row, so nothing leaks in from the row before or from the
    // caller's environment.
    LocaleVariables::set(0, c.lc_all);
    LocaleVariables::set(1, c.lc_ctype);
    LocaleVariables::set(2, c.lang);
    EXPECT_EQ(codeset_origin_words(config_codeset_origin()), c.origin);
  }
}

}  // namespace
}  // namespace tianqi::platform
