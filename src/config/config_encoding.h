#pragma once

// The encoding "opconfig.ini" is read in, and the words its diagnostics use
// for it. A POSIX system reads the file in the locale's codeset, so the advice
// names locales; Windows reads it in the ANSI code page, which Notepad calls
// "ANSI" (or "UTF-8" where the system is set to UTF-8), so the advice names
// Notepad's choices.

#include <string>

#include "platform/locale.h"
#include "platform/text_converter.h"

namespace tianqi {

struct ConfigEncoding {
  platform::Codeset codeset;
  std::string described;       // follows "bytes that are not valid "
  std::string fix_invalid;     // what to do about bytes the codeset rejects
  std::string fix_byte_order;  // what to do about a byte-order mark
  std::string notepad_name;    // what Notepad calls the encoding ("ANSI"); empty off Windows
  // The hints (hints.h) for the two, in Chinese.
  std::string hint_invalid = {};
  std::string hint_byte_order = {};
};

// The locale's codeset, named `codeset`; `origin` says which variable chose the locale ("the
// locale set by LANG=zh_CN.GBK"). The advice never suggests the locale in force.
ConfigEncoding locale_encoding(const std::string& codeset, const std::string& origin);

// The ANSI code page `code_page`, named `codeset`.
ConfigEncoding ansi_code_page_encoding(unsigned code_page, const std::string& codeset);

// What chose the codeset, in words that follow "the codeset of": "the locale
// set by LANG=zh_CN.GBK", or which default applies.
std::string codeset_origin_words(const platform::CodesetOrigin& origin);

// The encoding of `codeset`, which `origin` chose, with the words of the
// system that chose it: locale_encoding() where a locale did, else
// ansi_code_page_encoding().
ConfigEncoding config_encoding(const platform::Codeset& codeset,
                               const platform::CodesetOrigin& origin);

// The system's: config_codeset() and config_codeset_origin() of platform/locale.h.
ConfigEncoding config_encoding();

}  // namespace tianqi
