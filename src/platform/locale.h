#pragma once

// The user's locale: which codesets the console and the configuration file
// use, and what chose them. The words for them are config/config_encoding.h's.

#include <string>

#include "platform/text_converter.h"

namespace tianqi::platform {

// Adopts the character type of the user's locale; called once at start.
void use_environment_locale();

// The codeset console messages are written in.
Codeset console_codeset();

// The codeset "opconfig.ini" is read in: the system's default encoding.
Codeset config_codeset();

// What chose config_codeset().
struct CodesetOrigin {
  enum class Source {
    locale_variable,     // POSIX: a locale variable (`variable`, `value`)
    no_locale_variable,  // POSIX: LC_ALL, LC_CTYPE and LANG unset or empty
    ansi_code_page,      // Windows: the system's ANSI code page (`code_page`)
  };
  Source source;
  std::string variable = {};   // the first of LC_ALL, LC_CTYPE and LANG set and not empty
  std::string value = {};      // its value
  bool locale_exists = false;  // whether the system has the locale `value` names
  unsigned code_page = 0;
};
CodesetOrigin config_codeset_origin();

}  // namespace tianqi::platform
