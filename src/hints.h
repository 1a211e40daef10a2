#pragma once

// How to put right the mistakes users make most, in the words they read:
// each text follows a diagnostic or a fixed message as "tianqi: 提示：..."
// (hint.h), and each test of whether it applies needs no system call.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Whether `code` has the form of a city code: ASCII digits, at least one.
bool looks_like_city_code(std::string_view code);
std::string code_is_the_number_in_the_address();

// A host that does not resolve, or no route to it.
std::string check_network_and_proxy();

// A file saved as UTF-16, which Notepad calls "Unicode"; `save_as` is the
// encoding Notepad should save it in ("ANSI").
std::string notepad_unicode(std::string_view save_as);

// A read-only file, made writable as Windows users do it (the file's
// Properties) or as Linux users do (chmod).
std::string clear_read_only_in_properties(std::string_view file_name);
std::string make_writable_with_chmod(std::string_view file_name);

// A file another program holds open (an editor, Excel).
std::string close_the_program_holding(std::string_view file_name);

// The copy of the forecast's old bytes that a write in place keeps beside it
// (`copy`: its file name): one this program did not make, which is never used
// nor removed; one of a file changed since, not put back; one that could not
// be removed.
std::string copy_not_made_here(std::string_view copy);
std::string stale_copy_not_put_back(std::string_view file_name);
std::string remove_the_copy(std::string_view copy);

}  // namespace tianqi::hints
