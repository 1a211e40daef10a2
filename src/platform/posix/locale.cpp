#include "platform/locale.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace tianqi::platform {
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

Codeset console_codeset() { return {locale_codeset()}; }

Codeset config_codeset() { return {locale_codeset()}; }

// The variable that chose the character type, in the order POSIX gives them
// precedence; an empty value counts as unset.
CodesetOrigin config_codeset_origin() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    CodesetOrigin origin{CodesetOrigin::Source::locale_variable, name, value};
    if (const locale_t installed = newlocale(LC_CTYPE_MASK, value, nullptr)) {
      freelocale(installed);
      origin.locale_exists = true;
    }
    return origin;
  }
  return {CodesetOrigin::Source::no_locale_variable};
}

}  // namespace tianqi::platform
