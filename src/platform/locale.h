#pragma once

// The user's locale: which codesets the console and the configuration file use.

#include <string>

#include "config/config_encoding.h"
#include "platform/text_converter.h"

namespace tianqi::platform {

// Adopts the character type of the user's locale; called once at start.
void use_environment_locale();

// The codeset console messages are written in.
Codeset console_codeset();

// The codeset "opconfig.ini" is read in: the system's default encoding.
Codeset config_codeset();

// Where config_codeset() comes from, for messages that follow "the codeset
// of": "the locale set by LANG=zh_CN.GBK", or which default applies.
std::string config_codeset_origin();

// config_codeset() with the words the configuration's diagnostics use for it
// on this system.
ConfigEncoding config_encoding();

}  // namespace tianqi::platform
