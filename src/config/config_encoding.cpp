/*
 * Turns the codeset in force, and what chose it, into the ready-made phrases that ConfigReader
 * splices into its parse errors. The overload without arguments asks the platform for both and
 * passes them on; the two-argument one picks the locale or the code page builder by the origin's
 * source. Only the locale path puts the origin into words first. Nothing is cached, so each call
 * builds its strings anew.
 */
#include "config/config_encoding.h"

#include "encoding/codec.h"
#include "hints.h"

namespace tianqi {

ConfigEncoding locale_encoding(const std::string& codeset, const std::string& origin) {
  // A file this codeset rejects is most likely in the other common Chinese
  // encoding, so that locale is the one suggested.
  const bool utf8 = encoding::is_utf8({codeset});
  const std::string other_locale = utf8 ? "LC_ALL=zh_CN.GB18030" : "LC_ALL=C.UTF-8";
  // Tests the same flag as the line above because fix_invalid joins the two strings: under GBK the
  // advice ends "(such as LC_ALL=C.UTF-8 for a UTF-8 file)".
  const std::string other_file = utf8 ? " for a GBK or GB18030 file" : " for a UTF-8 file";
  // The empty notepad_name matters: ConfigReader tests it to choose between the Notepad hint for a
  // UTF-16 mark and hint_byte_order.
  return {
      .codeset = {codeset},
      .described = codeset + ", the codeset of " + origin,
      .fix_invalid = "save the file as " + codeset +
                     " text, or run tianqi under a locale whose codeset is the file's encoding "
                     "(such as " +
                     other_locale + other_file + ")",
      .fix_byte_order = "save the file as " + codeset + " text without a byte-order mark",
      .notepad_name = "",
      .hint_invalid = hints::locale_invalid_bytes(codeset, other_locale),
      .hint_byte_order = hints::remove_byte_order_mark(codeset),
  };
}

ConfigEncoding ansi_code_page_encoding(unsigned code_page, const std::string& codeset) {
  const bool utf8 = encoding::is_utf8({codeset, code_page});
  // What Notepad's Save as dialog calls the encoding the code page reads.
  const std::string notepad_name = utf8 ? "UTF-8" : "ANSI";
  const std::string notepad = "\"" + notepad_name + "\"";
  const std::string save =
      "in Notepad, choose File > Save as and save the file with Encoding " + notepad;
  // Both fixes start from the same sentence, but fix_byte_order is complete here, so the addition
  // below reaches fix_invalid alone.
  ConfigEncoding encoding{
      .codeset = {codeset, code_page},
      .described = notepad + " text (code page " + std::to_string(code_page) + " on this system)",
      .fix_invalid = save,
      .fix_byte_order = save + ", not \"UTF-8 with BOM\"",
      .notepad_name = notepad_name,
      .hint_invalid = hints::notepad_invalid_bytes(notepad_name),
      .hint_byte_order = hints::notepad_byte_order_mark(notepad_name),
  };
  // Only a system set to UTF-8 reads what Notepad saves as "UTF-8".
  if (!utf8) {
    encoding.fix_invalid +=
        "; a file saved as \"UTF-8\" is read only where Windows is set to use Unicode UTF-8 "
        "for programs that are not Unicode";
  }
  return encoding;
}

std::string codeset_origin_words(const platform::CodesetOrigin& origin) {
  using enum platform::CodesetOrigin::Source;
  // LANG=zh_CN.GBK without such a locale gives "the C locale, as LANG=zh_CN.GBK names a locale
  // this system lacks". The code page case breaks out to the final return, which also keeps every
  // path returning a string.
  switch (origin.source) {
    case locale_variable: {
      const std::string setting = origin.variable + "=" + origin.value;
      if (origin.locale_exists) return "the locale set by " + setting;
      return "the C locale, as " + setting + " names a locale this system lacks";
    }
    case no_locale_variable:
      return "the default C locale (LC_ALL, LC_CTYPE and LANG are unset)";
    case ansi_code_page:
      break;
  }
  return "the ANSI code page " + std::to_string(origin.code_page) + " of this system";
}

ConfigEncoding config_encoding(const platform::Codeset& codeset,
                               const platform::CodesetOrigin& origin) {
  if (origin.source == platform::CodesetOrigin::Source::ansi_code_page) {
    return ansi_code_page_encoding(codeset.code_page, codeset.name);
  }
  return locale_encoding(codeset.name, codeset_origin_words(origin));
}

ConfigEncoding config_encoding() {
  return config_encoding(platform::config_codeset(), platform::config_codeset_origin());
}

}  // namespace tianqi
