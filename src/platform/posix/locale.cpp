#include "platform/locale.h"

#include <langinfo.h>
#include <locale.h>

#include <clocale>
#include <cstdlib>

#include "encoding/encodings.h"

namespace tianqi::platform {
namespace {

// The codeset of the process's LC_CTYPE locale, as the program takes it.
std::string locale_codeset() {
  const char* codeset = nl_langinfo(CODESET);
  return encoding::locale_codeset_name(codeset != nullptr ? codeset : "");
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
