#include "platform/locale.h"

#include <langinfo.h>
#include <strings.h>

#include <clocale>
#include <cstring>

namespace tianqi::locale {
namespace {

// The codeset of the process's LC_CTYPE locale. The C and POSIX locales
// answer "UTF-8": their ASCII codeset is taken to mean UTF-8, as current
// systems do.
std::string locale_codeset() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || *codeset == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
      strcasecmp(codeset, "ASCII") == 0 || strcasecmp(codeset, "US-ASCII") == 0) {
    return "UTF-8";
  }
  return codeset;
}

}  // namespace

void use_environment_locale() { std::setlocale(LC_CTYPE, ""); }

std::string console_codeset() { return locale_codeset(); }

std::string config_codeset() { return locale_codeset(); }

}  // namespace tianqi::locale
