#pragma once

// How to put right the mistakes users make most, in the words they read:
// each text follows a diagnostic or a fixed message as "tianqi: 提示：..."
// (hint_line), and each test of whether it applies needs no system call. Every
// text is Chinese and ends with "。"; catalogue() lists them all.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/http.h"

namespace tianqi {

// A failure the user can put right: the diagnostic names the cause, the hint
// says how to put it right. run.cpp prints each hint as a line of its own on
// standard error, after the diagnostic.
class FixableError : public std::runtime_error {
 public:
  // An empty hint is none.
  FixableError(const std::string& what, std::string hint) : std::runtime_error(what) {
    if (!hint.empty()) hints_.push_back(std::move(hint));
  }
  // Where more than one thing needs putting right, each hint in turn.
  FixableError(const std::string& what, std::vector<std::string> hints)
      : std::runtime_error(what), hints_(std::move(hints)) {}

  // The first hint, or empty.
  const std::string& hint() const noexcept {
    static const std::string none;
    return hints_.empty() ? none : hints_.front();
  }
  const std::vector<std::string>& hints() const noexcept { return hints_; }

 private:
  std::vector<std::string> hints_;
};

// The line a hint is shown as, the same wherever a hint is printed.
inline std::string hint_line(std::string_view hint) { return "tianqi: 提示：" + std::string(hint); }

}  // namespace tianqi

namespace tianqi::hints {

// No opconfig.ini, but opconfig.ini.txt beside it: Explorer hides the extension.
std::string config_saved_with_txt_extension();

// The section among `sections` whose name differs from `wanted` only in case.
std::optional<std::string> section_in_other_case(const std::vector<std::string>& sections,
                                                 std::string_view wanted);
std::string section_names_are_case_sensitive(std::string_view found, std::string_view wanted);

// Whether a line holds a full-width "＝" or "：", which does not separate a
// name from its value.
bool has_full_width_delimiter(std::string_view line);
std::string use_ascii_delimiter();

// [locity] without the option "code".
std::string add_the_code_line();

// A "site" that is no host.
std::string site_is_the_host_alone();

// Whether `code` has the form of a city code: ASCII digits, at least one.
bool looks_like_city_code(std::string_view code);
// `code` with each full-width digit ("１") made an ASCII digit, where it is
// digits of both widths with at least one full-width; else nullopt.
std::optional<std::string> half_width_code(std::string_view code);
// What to write instead of a `code` that is not the number (looks_like_city_code
// false): the code of a capital it names, the code in half-width digits, or
// where the number is found.
std::string city_code_for(std::string_view code);

// How a run that got no forecast came to nothing.
struct NoForecast {
  std::string_view code;  // as opconfig.ini gives it
  bool site_known;        // "site" is set, or the build has a site of its own
  // The request failed, as told apart by the transports; else nullopt, and
  // `answer` is what answered.
  std::optional<http::FailureKind> failure = std::nullopt;
  http::Status answer = {};
};
// The hints for such a run, in the order they are shown: what kept the
// request from an answer (the build's missing site first), or a proxy that
// wants a login; then, last, a code that is not the number.
std::vector<std::string> for_no_forecast(const NoForecast& run);

// Texts of city_code_for, each for its case.
std::string code_of_city(std::string_view city, std::string_view written, std::string_view code);
std::string write_half_width_digits(std::string_view written, std::string_view code);
std::string code_is_the_number_in_the_address();

// A host that does not resolve, or a site that takes no connection.
std::string check_network_and_proxy();
// A proxy that takes no connection.
std::string check_the_proxy();
// A wait that ran out: no connection, an answer that stalled, the whole time spent.
std::string try_again_later();
// A proxy that answered 407 to the request it was sent.
std::string give_the_proxy_a_login();
// A build with no forecast site of its own, and no "site" set.
std::string set_the_site();

// A configuration file with a byte-order mark, or with bytes its encoding
// rejects. On Windows Notepad saves it again: `save_as` is the encoding it
// should save in ("ANSI"); elsewhere it is saved in the locale's codeset
// `codeset`, or read under `other_locale` ("LC_ALL=zh_CN.GB18030").
std::string notepad_byte_order_mark(std::string_view save_as);
std::string notepad_invalid_bytes(std::string_view save_as);
std::string remove_byte_order_mark(std::string_view codeset);
std::string locale_invalid_bytes(std::string_view codeset, std::string_view other_locale);

// A file saved as UTF-16, which Notepad calls "Unicode"; `save_as` is the
// encoding Notepad should save it in ("ANSI").
std::string notepad_unicode(std::string_view save_as);

// A read-only file, made writable as Windows users do it (the file's
// Properties) or as Linux users do (chmod).
std::string clear_read_only_in_properties(std::string_view file_name);
std::string make_writable_with_chmod(std::string_view file_name);

// A file another program holds open (an editor, Excel).
std::string close_the_program_holding(std::string_view file_name);

// A folder where the file should be, which no write replaces.
std::string move_the_folder_away(std::string_view file_name);

// The copy of the forecast's old bytes that a write in place keeps beside it
// (`copy`: its file name): one this program did not make, which is never used
// nor removed; one of a file changed since, not put back; one that could not
// be removed.
std::string copy_not_made_here(std::string_view copy);
std::string stale_copy_not_put_back(std::string_view file_name);
std::string remove_the_copy(std::string_view copy);

// Every hint the program can give, with sample arguments: `key` is a phrase
// of the text that stays as long as the hint does, and names it in
// README.txt's list of hints; `windows` and `posix` say which programs give it.
struct CatalogueEntry {
  std::string_view key;
  std::string text;
  bool windows = true;
  bool posix = true;
};
std::vector<CatalogueEntry> catalogue();

}  // namespace tianqi::hints
