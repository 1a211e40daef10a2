/*
 * Runs small INI texts through ConfigReader and checks the value, the kind of failure, the
 * diagnostic or the hint that comes out. The bulk of the cases are rows of kDialect: DialectTest
 * hands a row to read_and_get, which parses the text, looks up one option and folds either result
 * into an Outcome, so that values and exceptions compare with a single ==. failure_message takes
 * the same two steps but returns the exception's text, for the tests of exact wording. Small
 * generators build texts whose reference depth or expanded size lies at or beyond a limit. The
 * ConfigFileTest cases go through read() and files in a scratch directory instead of read_bytes().
 */
#include "config/config_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "hints.h"
#include "support/test_files.h"

namespace tianqi {
namespace {

namespace fs = std::filesystem;

// PrintTo uses the numeric value as an index into its names, so a new or moved enumerator needs
// the same change there.
enum class Kind { kValue, kParseError, kNoSection, kNoOption, kInterpolationError };

// What a read followed by one lookup ends in.
struct Outcome {
  // The constructors are implicit so that a table row can give a bare literal, string or Kind as
  // its expected outcome. A literal needs this overload of its own: going through std::string
  // would take two user-defined conversions, which the language does not chain.
  Outcome(const char* v) : kind(Kind::kValue), value(v) {}
  Outcome(std::string v) : kind(Kind::kValue), value(std::move(v)) {}
  // Leaves value empty, so two failures of the same kind compare equal. An option with an empty
  // value still differs from a failure, because kind is compared too.
  Outcome(Kind k) : kind(k) {}
  bool operator==(const Outcome&) const = default;

  Kind kind;
  std::string value;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Outcome.
// Without it a failed comparison could not show the outcome in words.
void PrintTo(const Outcome& outcome, std::ostream* os) {
  static const char* const kNames[] = {"value", "ConfigParseError", "NoSectionError",
                                       "NoOptionError", "InterpolationError"};
  *os << kNames[static_cast<int>(outcome.kind)];
  if (outcome.kind == Kind::kValue) *os << " \"" << outcome.value << "\"";
}

// Unqualified names for the table rows, where they convert to an Outcome.
constexpr Kind kParseError = Kind::kParseError;
constexpr Kind kNoSection = Kind::kNoSection;
constexpr Kind kNoOption = Kind::kNoOption;
constexpr Kind kInterpolationError = Kind::kInterpolationError;

// The cases are written in UTF-8, the codeset of a POSIX run under LC_ALL=C.
const ConfigEncoding kUtf8 = locale_encoding("UTF-8", "the locale set by LC_ALL=C");

// Only the exact failure kind counts; any other exception fails the test.
Outcome read_and_get(std::string_view text, const std::string& section, const std::string& option) {
  // A new reader for each call keeps one row's sections out of the next.
  ConfigReader reader(kUtf8);
  try {
    // A parse failure ends the call before any lookup. Bad interpolation does not belong here: it
    // must surface from get(), which is why a row with "100%" in an option nobody asks for still
    // yields its value.
    reader.read_bytes(text, "t.ini");
  } catch (const ConfigParseError&) {
    return kParseError;
  }
  try {
    return reader.get(section, option);
  } catch (const NoSectionError&) {
    return kNoSection;
  } catch (const NoOptionError&) {
    return kNoOption;
  } catch (const InterpolationError&) {
    return kInterpolationError;
  }
}

// The diagnostic of whatever read or lookup fails.
std::string failure_message(std::string_view text, const ConfigEncoding& encoding = kUtf8) {
  ConfigReader reader(encoding);
  try {
    reader.read_bytes(text, "t.ini");
    // The lookup is fixed, so texts meant to fail in interpolation must put the fault in "code" of
    // [locity] or in a value it refers to.
    reader.get("locity", "code");
  } catch (const ConfigError& e) {
    // Catching the base class covers failures of the read and of the lookup alike.
    return e.what();
  }
  // Matches no expected diagnostic, so a text that unexpectedly succeeds shows up as a plain
  // mismatch.
  return "(no failure)";
}

// "code" refers to a1, a1 to a2, and so on: `references` references in a row.
std::string reference_chain(int references) {
  // With 3 references: code = %(a1)s, a1 = %(a2)s, a2 = %(a3)s, a3 = end. The count must be at
  // least 1, or a1 would never be defined. The table expects 10 to succeed and 11 to fail.
  std::string text = "[locity]\ncode = %(a1)s\n";
  for (int i = 1; i < references; ++i) {
    text += "a" + std::to_string(i) + " = %(a" + std::to_string(i + 1) + ")s\n";
  }
  return text + "a" + std::to_string(references) + " = end\n";
}

// "code" refers `fan_out` times to a1, a1 as often to a2, and so on down to
// a leaf value: an expansion of fan_out^levels leaves.
std::string multiplying_references(int levels, int fan_out, const std::string& leaf) {
  // Three levels with a fan-out of 10 and a 10-byte leaf give 1,000 leaves, or 10,000 bytes, which
  // fits under the cap. Six levels give 1,000,000 leaves, or 10,000,000 bytes, which does not. Six
  // levels are also well within the depth limit of 10, so that failure can come only from the
  // size.
  std::string text = "[locity]\n";
  for (int i = 0; i < levels; ++i) {
    // Line i refers to a(i + 1): "code" takes the place of a0, and the leaf is written after the
    // loop as a(levels).
    text += (i == 0 ? std::string("code") : "a" + std::to_string(i)) + " = ";
    for (int j = 0; j < fan_out; ++j) text += "%(a" + std::to_string(i + 1) + ")s";
    text += "\n";
  }
  return text + "a" + std::to_string(levels) + " = " + leaf + "\n";
}

// "code" refers to x directly and through a chain of `chain` further values;
// x needs three levels itself. Each value is expanded once, but the depth
// limit holds wherever it is referred to.
std::string shared_reference(int chain) {
  // The leaf's "%%" has to be expanded itself, so z counts as a level, unlike the plain "end" of
  // reference_chain. With a chain of 6 the levels are code, c1 to c6, x, y and z, ten in all; a
  // chain of 7 makes eleven and must fail. The direct %(x)s comes first, so x has already been
  // expanded at a shallow depth when the chain reaches it, and that earlier success must not hide
  // the excess.
  std::string text = "[locity]\ncode = %(x)s%(c1)s\nx = %(y)s\ny = %(z)s\nz = end%%\n";
  for (int i = 1; i <= chain; ++i) {
    // The last link goes to x instead of a further c: for a chain of 2, c1 = %(c2)s and c2 =
    // %(x)s. The chain must be at least 1, or c1 would be undefined.
    text += "c" + std::to_string(i) + " = %(" +
            (i == chain ? std::string("x") : "c" + std::to_string(i + 1)) + ")s\n";
  }
  return text;
}

// Gives an empty string when times is zero or less.
std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Two halves make exactly the cap only while the cap is even; with an odd one the division would
// drop a byte and both boundary rows would miss their mark. It must stay above kDialect, whose
// initialisers use it: variables in one file are initialised in order.
const std::string kHalfCap(max_interpolated_bytes / 2, 'x');

struct Case {
  // Becomes part of the test's name, so it must be unique and made of ASCII letters, digits and
  // underscores.
  const char* name;
  std::string text;
  Outcome expected;
  // Defaulted, like option, so that a row names them only when it looks up something else.
  std::string section = "locity";
  std::string option = "code";
};

// Indentation is compared in characters, whatever their kind. In tab_indents_by_one both " code"
// and the tab before "b" indent by 1, so "b" is not deeper, continues nothing and, having no
// delimiter, fails the parse. An ideographic space after an option indented by two is shallower
// and starts a new option. Where a hex escape precedes a digit or a letter from a to f, the
// literal is split, because the escape would otherwise swallow that character.
const Case kDialect[] = {
    // Encoding and lines.
    {"utf8_value", "[locity]\ncode = 北京\n", "北京"},
    {"bom_before_header", "\xEF\xBB\xBF[locity]\ncode = 1\n", kParseError},
    {"invalid_byte", "[locity]\ncode = 1\xFF\n", kParseError},
    {"crlf_lines", "[locity]\r\ncode = 1\r\n", "1"},
    {"cr_lines", "[locity]\rcode = 1\r", "1"},
    {"last_line_unterminated", "[locity]\ncode = 1", "1"},
    {"outer_space_trimmed", "  [locity] \t\n\t code = 1 \t\n", "1"},
    {"full_width_space_trimmed", "[locity]\ncode\u3000=\u30001\u3000\n", "1"},
    // Blank lines and comments.
    {"comments_and_blank_lines", "# a\n; b\n\n[locity]\n\n   # c\ncode = 1\n", "1"},
    {"semicolon_note_in_value", "[locity]\ncode = 1 ; note\n", "1 ; note"},
    {"hash_note_in_value", "[locity]\ncode = 1 # note\n", "1 # note"},
    {"empty_file", "", kNoSection},
    {"only_comments", "# a\n\n; b\n", kNoSection},
    // Section headers.
    {"capitalised_section", "[Locity]\ncode = 1\n", kNoSection},
    {"spaces_inside_brackets", "[ locity ]\ncode = 1\n", kNoSection},
    {"spaces_inside_brackets_kept", "[ locity ]\ncode = 1\n", "1", " locity "},
    {"comment_after_header", "[locity] ; the city\ncode = 1\n", "1"},
    {"name_ends_at_first_bracket", "[locity]x]\ncode = 1\n", "1"},
    {"empty_brackets_no_header", "[]\ncode = 1\n", kParseError},
    {"text_before_first_header", "code = 1\n[locity]\n", kParseError},
    {"section_repeated", "[locity]\ncode = 1\n[other]\n[locity]\n", kParseError},
    {"defaults_may_repeat", "[DEFAULT]\na = 1\n[DEFAULT]\ncode = %(a)s2\n[locity]\n", "12"},
    // Option lines.
    {"upper_case_name", "[locity]\nCODE = 1\n", "1"},
    {"mixed_case_colon_no_spaces", "[locity]\nCoDe:1\n", "1"},
    {"lookup_ignores_case", "[locity]\ncode = 1\n", "1", "locity", "Code"},
    {"tabs_around_delimiter", "[locity]\ncode\t=\t1\n", "1"},
    {"colon_after_equals", "[locity]\ncode = a:b\n", "a:b"},
    {"equals_after_colon", "[locity]\ncode: a=b\n", "a=b"},
    {"first_delimiter_splits", "[locity]\ncode:x = 1\n", "x = 1"},
    {"empty_value", "[locity]\ncode =\n", ""},
    {"no_delimiter", "[locity]\ncode 1\n", kParseError},
    {"empty_name", "[locity]\n= 1\ncode = 1\n", kParseError},
    {"blank_name", "[locity]\n  : 1\ncode = 1\n", kParseError},
    {"option_repeated", "[locity]\ncode = 1\ncode = 2\n", kParseError},
    {"option_repeated_other_case", "[locity]\ncode = 1\nCode: 2\n", kParseError},
    {"option_repeated_in_defaults", "[DEFAULT]\ncode = 1\n[DEFAULT]\ncode = 2\n[locity]\n",
     kParseError},
    {"same_option_two_sections", "[other]\ncode = 1\n[locity]\ncode = 2\n", "2"},
    // Continuation lines.
    {"continuation", "[locity]\ncode = a\n  b\n\n\tc\n  # dropped\n  d\nnext = 1\n",
     "a\nb\n\nc\nd"},
    {"trailing_empty_lines_dropped", "[locity]\ncode = a\n  b\n\n\n", "a\nb"},
    {"trailing_empty_lines_dropped_from_defaults", "[DEFAULT]\ncode = x\n\n\n[locity]\n", "x"},
    {"crlf_continuation", "[locity]\r\ncode = x\r\n  y\r\n", "x\ny"},
    {"cr_continuation", "[locity]\rcode = x\r  y\r\r", "x\ny"},
    // Indentation counts characters: one ideographic space (three bytes) is
    // shallower than two spaces.
    {"indent_in_characters_new_option", "[locity]\n  a = 1\n\u3000code = 2\n", "2"},
    {"indent_in_characters_value_kept", "[locity]\n  code = 1\n\u3000b = 2\n", "1"},
    {"information_separator_trimmed",
     "[locity]\ncode = \x1C"
     "1\x1F\n",
     "1"},
    {"information_separator_indents",
     "[locity]\ncode = a\n\x1F"
     "b\n",
     "a\nb"},
    {"continues_empty_value", "[locity]\ncode =\n  a\n", "\na"},
    {"same_indent_new_option", "[locity]\n  other = a\n  code = b\n", "b"},
    {"deeper_option_line_continues", "[locity]\ncode = a\n  x = b\n", "a\nx = b"},
    {"deeper_option_line_not_option", "[locity]\ncode = a\n  x = b\n", kNoOption, "locity", "x"},
    {"header_ends_value", "[other]\nk = a\n[locity]\n  code = b\n", "b"},
    {"tab_indents_by_one", "[locity]\n code = a\n\tb\n", kParseError},
    // Defaults and lookup.
    {"default_fills_empty_section", "[DEFAULT]\ncode = d\n[locity]\n", "d"},
    {"section_beats_default", "[DEFAULT]\ncode = d\n[locity]\ncode = own\n", "own"},
    {"default_alone_no_section", "[DEFAULT]\ncode = d\n", kNoSection},
    {"option_missing", "[locity]\nother = 1\n", kNoOption},
    {"other_section_not_seen", "[other]\ncode = 1\n[locity]\n", kNoOption},
    // The defaults asked for by name are a section only when the file has one.
    {"defaults_asked_without_their_section", "[locity]\ncode = 1\n", kNoSection, "DEFAULT"},
    {"defaults_asked_for_a_missing_option", "[DEFAULT]\na = 1\n", kNoOption, "DEFAULT"},
    {"defaults_asked_by_name", "[DEFAULT]\ncode = d\n", "d", "DEFAULT"},
    // Interpolation.
    {"double_percent", "[locity]\ncode = 50%%\n", "50%"},
    {"lone_percent", "[locity]\ncode = 50%\n", kInterpolationError},
    {"percent_then_letter", "[locity]\ncode = %d\n", kInterpolationError},
    {"reference", "[locity]\ncode = x%(City)sy\ncity = 1\n", "x1y"},
    {"reference_to_default", "[DEFAULT]\nbase = 10\n[locity]\ncode = %(base)s1\n", "101"},
    {"default_refers_into_section", "[DEFAULT]\ncode = %(city)s\n[locity]\ncity = 1\n", "1"},
    {"reference_missing", "[locity]\ncode = %(nope)s\n", kInterpolationError},
    {"reference_without_s", "[locity]\ncode = %(city)\ncity = 1\n", kInterpolationError},
    {"reference_then_other_letter", "[locity]\ncode = %(a)x2\na = 1\n", kInterpolationError},
    {"reference_empty", "[locity]\ncode = %()s\n", kInterpolationError},
    {"nested_reference", "[locity]\ncode = %(a)s\na = %(b)s%%\nb = x\n", "x%"},
    {"bad_percent_elsewhere_harmless", "[locity]\nother = 100%\ncode = 1\n", "1"},
    {"bad_percent_in_referenced", "[locity]\ncode = %(a)s\na = 5%\n", kInterpolationError},
    {"ten_nested_references", reference_chain(10), "end"},
    {"eleven_nested_references", reference_chain(11), kInterpolationError},
    {"self_reference", "[locity]\ncode = %(code)s\n", kInterpolationError},
    {"shared_reference_nested_ten_deep", shared_reference(6), "end%end%"},
    {"shared_reference_nested_eleven_deep", shared_reference(7), kInterpolationError},
    // Expansion size.
    {"expands_to_exactly_the_cap", "[locity]\ncode = %(h)s%(h)s\nh = " + kHalfCap + "\n",
     kHalfCap + kHalfCap},
    {"expands_one_byte_past_the_cap", "[locity]\ncode = %(h)s%(h)s%%\nh = " + kHalfCap + "\n",
     kInterpolationError},
    {"references_multiply_past_the_cap", multiplying_references(6, 10, "0123456789"),
     kInterpolationError},
    {"references_multiply_within_the_cap", multiplying_references(3, 10, "0123456789"),
     repeated("0123456789", 1000)},
    {"plain_value_past_the_cap", "[locity]\ncode = " + kHalfCap + kHalfCap + "y\n",
     kHalfCap + kHalfCap + "y"},
};

// Adds nothing to the fixture; it exists to bind the parameter type.
class DialectTest : public ::testing::TestWithParam<Case> {};

TEST_P(DialectTest, ReadThenLookUp) {
  const Case& c = GetParam();
  // The file text is printed along with both outcomes, since the row's name alone does not show
  // what was parsed.
  EXPECT_EQ(read_and_get(c.text, c.section, c.option), c.expected) << "file text:\n" << c.text;
}

// The last argument names each instance after its row instead of its index, giving
// ConfigReader/DialectTest.ReadThenLookUp/utf8_value for the first one.
INSTANTIATE_TEST_SUITE_P(ConfigReader, DialectTest, ::testing::ValuesIn(kDialect),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks presence, not order, and goes on after a miss, so one run reports every missing fragment
// together with the full message.
void expect_contains(const std::string& message, const std::vector<std::string>& fragments) {
  for (const std::string& fragment : fragments) {
    EXPECT_NE(message.find(fragment), std::string::npos)
        << "missing \"" << fragment << "\" in: " << message;
  }
}

// The whole diagnostic, word for word, for each kind of failure.
TEST(ConfigReaderTest, DiagnosticsReadAsWritten) {
  const std::string bad_lines =
      "t.ini: lines that are neither a section header (\"[name]\"), an option with a name "
      "(\"name = value\" or \"name: value\"), a comment nor an indented line continuing the "
      "value above:";
  // The long line puts its bad byte after 107 others. The expected quotation keeps 40 characters
  // before it and 116 after; with the 4 characters of the escape that makes 160 between the
  // ellipses.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"[locity]\nfoo\ncode = 1\n= bar\n\nbaz qux\n",
       bad_lines + " line 2: \"foo\"; line 4: \"= bar\"; line 6: \"baz qux\""},
      // The indented line after a nameless option continues it and is not listed.
      {"[s]\n=x\n  zzz", bad_lines + " line 2: \"=x\""},
      {"[s]\n  : 1\n    more\n  x\n", bad_lines + " line 2: \"  : 1\"; line 4: \"  x\""},
      {"# note\ncity = 1\n[locity]\n",
       "t.ini, line 2: line before the first section header: \"city = 1\""},
      // Bytes the codeset rejects: escaped, with the codeset, where it came from and the fix;
      // blank lines count.
      {"[locity]\n\n# \xB1\xB1\xBE\xA9\xCA\xD0 \xB4\xFA\xC2\xEB\ncode = 1\n",
       "t.ini, line 3: bytes that are not valid UTF-8, the codeset of the locale set by LC_ALL=C: "
       "\"# \\xB1\\xB1\\xBE\\xA9\\xCA\\xD0 \\xB4\\xFA\\xC2\\xEB\"; save the file as UTF-8 text, or "
       "run tianqi under a locale whose codeset is the file's encoding (such as "
       "LC_ALL=zh_CN.GB18030 for a GBK or GB18030 file)"},
      // A long line is quoted around its first bad byte.
      {"[locity]\ncode = " + std::string(100, 'a') + "\xFF" + std::string(200, 'b') + "\n",
       "t.ini, line 2: bytes that are not valid UTF-8, the codeset of the locale set by LC_ALL=C: "
       "\"..." +
           std::string(40, 'a') + "\\xFF" + std::string(116, 'b') +
           "...\"; save the file as UTF-8 text, or run tianqi under a locale whose codeset is "
           "the file's encoding (such as LC_ALL=zh_CN.GB18030 for a GBK or GB18030 file)"},
      {"[locity]\ncode = 1\n[locity]\n",
       "t.ini, line 3: section [locity] already appeared earlier in the file: \"[locity]\""},
      {"[locity]\ncode = 1\nCODE: 2\n",
       "t.ini, line 3: option \"code\" already appeared in section [locity]: \"CODE: 2\""},
      {"\xEF\xBB\xBF[locity]\ncode = 1\n",
       "t.ini, line 1: the file starts with a UTF-8 byte-order mark (BOM), which is not allowed; "
       "save the file as UTF-8 text without a byte-order mark"},
      {"[locity]\n\ncode = 50%\n",
       "t.ini, line 3: \"%\" must be followed by \"%\" or \"(name)s\" in option \"code\" of "
       "section [locity], value \"50%\""},
      {"[locity]\ncode = %(nope)s\n",
       "t.ini, line 2: reference to undefined option \"nope\" in option \"code\" of section "
       "[locity], value \"%(nope)s\""},
      // A failure inside a referenced value names that value's line.
      {"[locity]\ncode = %(a)s\n\na = %(b)s\n",
       "t.ini, line 4: reference to undefined option \"b\" in option \"code\" of section "
       "[locity], value \"%(b)s\""},
      {"[locity]\ncode = %(code)s\n",
       "t.ini, line 2: references nested more than 10 deep (a loop?) in option \"code\" of "
       "section [locity], at value \"%(code)s\""},
  };
  for (const auto& c : cases) {
    // PrintToString escapes line breaks and other control bytes, which keeps the failing row
    // readable on one line.
    EXPECT_EQ(failure_message(c.text), c.message) << testing::PrintToString(c.text);
  }
}

// The encoding's words go into the diagnostics as given: here those of a
// Windows system set to UTF-8, whose file was saved by Notepad.
TEST(ConfigReaderTest, DiagnosticsUseTheEncodingsWords) {
  // Given as literals, so these Windows words are checked on any system.
  const ConfigEncoding windows_utf8 = ansi_code_page_encoding(65001, "utf-8");
  EXPECT_EQ(failure_message("[locity]\ncode = 1\xFF\n", windows_utf8),
            "t.ini, line 2: bytes that are not valid \"UTF-8\" text (code page 65001 on this "
            "system): \"code = 1\\xFF\"; in Notepad, choose File > Save as and save the file "
            "with Encoding \"UTF-8\"");
  EXPECT_EQ(failure_message("\xEF\xBB\xBF[locity]\ncode = 1\n", windows_utf8),
            "t.ini, line 1: the file starts with a UTF-8 byte-order mark (BOM), which is not "
            "allowed; in Notepad, choose File > Save as and save the file with Encoding "
            "\"UTF-8\", not \"UTF-8 with BOM\"");
}

// Failures of the file's form carry a hint in the words of the system; a
// line without delimiter none.
TEST(ConfigReaderTest, FailuresCarryTheirHint) {
  using namespace std::string_literals;
  const ConfigEncoding windows_ansi = ansi_code_page_encoding(936, "gbk");
  const struct {
    const char* name;
    // The UTF-16 rows hold NUL bytes and need the s suffix: built from a plain literal, the string
    // would end at the first NUL. The little-endian row is the six bytes FF FE 5B 00 6C 00.
    std::string text;
    // A reference, so the encoding must outlive the table: kUtf8 is static, and windows_ansi is
    // declared before it.
    const ConfigEncoding& encoding;
    // Depends on the encoding as well as the bytes: the same UTF-16 start gives Notepad's Unicode
    // hint under windows_ansi but the byte-order mark hint under kUtf8.
    std::string hint;
  } cases[] = {
      {"full_width_equals",
       "[locity]\ncode\xEF\xBC\x9D"
       "101010100\n",
       kUtf8, hints::use_ascii_delimiter()},
      {"full_width_colon", "[locity]\nnote = 1\ncode \xEF\xBC\x9A 101010100\n", kUtf8,
       hints::use_ascii_delimiter()},
      {"line_without_delimiter", "[locity]\ncode 101010100\n", kUtf8, ""},
      {"utf16_little_endian_in_notepad", "\xFF\xFE[\0l\0"s, windows_ansi,
       hints::notepad_unicode("ANSI")},
      {"utf16_big_endian_in_notepad", "\xFE\xFF\0[\0l"s, windows_ansi,
       hints::notepad_unicode("ANSI")},
      {"utf8_with_bom_in_notepad", "\xEF\xBB\xBF[locity]\ncode = 1\n", windows_ansi,
       hints::notepad_byte_order_mark("ANSI")},
      {"byte_no_code_page_reads", "[locity]\n# \xFF\ncode = 1\n", windows_ansi,
       hints::notepad_invalid_bytes("ANSI")},
      // A POSIX reader speaks of locales, not Notepad.
      {"utf16_under_a_locale", "\xFF\xFE[\0l\0"s, kUtf8, hints::remove_byte_order_mark("UTF-8")},
      {"utf8_with_bom_under_a_locale", "\xEF\xBB\xBF[locity]\ncode = 1\n", kUtf8,
       hints::remove_byte_order_mark("UTF-8")},
      {"gbk_under_a_utf8_locale", "[locity]\n# \xB1\xB1\xBE\xA9\ncode = 1\n", kUtf8,
       hints::locale_invalid_bytes("UTF-8", "LC_ALL=zh_CN.GB18030")},
  };
  for (const auto& c : cases) {
    ConfigReader reader(c.encoding);
    try {
      reader.read_bytes(c.text, "t.ini");
      // Without this, a read that wrongly succeeds would skip the catch block and the row would
      // pass unchecked.
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const ConfigParseError& e) {
      // The hint is held apart from what() and compared exactly, so an empty string asserts that
      // there is none.
      EXPECT_EQ(e.hint(), c.hint) << c.name;
    }
  }
}

// Where a value was written, for a diagnostic about it: its own line, or the
// [DEFAULT] line that gave it.
TEST(ConfigReaderTest, LocationOfAnOption) {
  ConfigReader reader(kUtf8);
  reader.read_bytes("[DEFAULT]\nsite = a.test\n\n[locity]\ncode = 1\n[other]\nsite = b.test\n",
                    "t.ini");
  EXPECT_EQ(reader.location("locity", "code"), "t.ini, line 5");
  // Option names ignore case, and since [locity] has no site of its own the answer is the
  // [DEFAULT] line.
  EXPECT_EQ(reader.location("locity", "SITE"), "t.ini, line 2");
  EXPECT_EQ(reader.location("other", "site"), "t.ini, line 7");
  EXPECT_THROW(reader.location("locity", "port"), NoOptionError);
  // Section names, unlike option names, are matched with their case.
  EXPECT_THROW(reader.location("Locity", "code"), NoSectionError);
}

TEST(ConfigReaderTest, SectionNamesAsWritten) {
  ConfigReader reader(kUtf8);
  reader.read_bytes("[DEFAULT]\na = 1\n[Locity]\n[b c]\n", "t.ini");
  // [DEFAULT] is left out although the file has it. The others come in file order, with case and
  // inner spaces kept, even when they hold no options.
  EXPECT_EQ(reader.section_names(), (std::vector<std::string>{"Locity", "b c"}));
}

TEST(ConfigReaderTest, OtherParseFailuresStopAtOnce) {
  const std::string message = failure_message("[locity]\nfoo\ncode = 1\ncode = 2\nbar\n");
  expect_contains(message, {"line 4"});
  EXPECT_EQ(message.find("bar"), std::string::npos) << message;
}

TEST(ConfigReaderTest, FailedParseLeavesReaderUnchanged) {
  ConfigReader reader(kUtf8);
  reader.read_bytes("[locity]\ncode = 1\n", "a.ini");
  // The text opens with a valid section and a valid new code, and fails no later than the repeated
  // option on its last line. Parsed parts therefore exist at the point of failure, and none may
  // reach the reader.
  EXPECT_THROW(reader.read_bytes("[other]\nx = 1\n[locity]\ncode = 2\ncode = 3\n", "b.ini"),
               ConfigParseError);
  // Would be "2" if options were stored as they were parsed.
  EXPECT_EQ(reader.get("locity", "code"), "1");
  EXPECT_THROW(reader.get("other", "x"), NoSectionError);
}

// GoogleTest builds a new fixture for each test, so files written by one are not seen by another.
class ConfigFileTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    // Binary mode keeps the bytes as given; in text mode Windows would write "\n" as two bytes and
    // upset the size checks. The stream is a temporary, closed at the end of the statement, so the
    // file is complete before a reader opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // Must stay above dir_, which is initialised from it: members are initialised in the order of
  // their declaration.
  const test::ScratchDirectory scratch_{"config_reader_test_"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(ConfigFileTest, ReadsFileAndReportsIt) {
  const std::string path = write("opconfig.ini", "[locity]\r\ncode = 101010100\r\n");
  ConfigReader reader(kUtf8);
  // read() returns the paths it has read, so a caller tells success from an unopened file by
  // whether the list is empty.
  EXPECT_EQ(reader.read(path), std::vector<std::string>{path});
  EXPECT_EQ(reader.get("locity", "code"), "101010100");
}

// A file that is not there is not read, and nothing more is said; one that
// is there but cannot be read is not read either, and the cause is kept.
TEST_F(ConfigFileTest, FilesThatCannotBeOpenedAreNotRead) {
  const std::string missing = (dir_ / "missing.ini").string();
  const std::string directory = (dir_ / "folder.ini").string();
  fs::create_directory(directory);
  const struct {
    std::string path;
    // Empty for the missing file, which counts as an ordinary case, and a full sentence with the
    // path for the directory.
    std::string cause;
  } cases[] = {
      {missing, ""},
      {directory, directory + " is a directory, not a file"},
  };
  for (const auto& c : cases) {
    ConfigReader reader(kUtf8);
    EXPECT_TRUE(reader.read(c.path).empty()) << c.path;
    EXPECT_EQ(reader.unread_cause(), c.cause);
    // The reader is still usable after either case and simply holds no sections.
    EXPECT_THROW(reader.get("locity", "code"), NoSectionError) << c.path;
  }
}

// A read that succeeds leaves no cause from an earlier one behind.
TEST_F(ConfigFileTest, ReadAfterAFailedOneHasNoCause) {
  ConfigReader reader(kUtf8);
  // The scratch directory itself serves as the unreadable path. The check that a cause was
  // recorded matters: without one, the final comparison would pass with nothing to clear.
  EXPECT_TRUE(reader.read(dir_.string()).empty());
  EXPECT_NE(reader.unread_cause(), "");
  const std::string path = write("opconfig.ini", "[locity]\ncode = 1\n");
  EXPECT_EQ(reader.read(path), std::vector<std::string>{path});
  EXPECT_EQ(reader.unread_cause(), "");
}

TEST_F(ConfigFileTest, FileUpToTheSizeCapIsRead) {
  const std::string head = "[locity]\ncode = 1\n";
  // The 2 stands for the "#" and the line break. With a cap of 1,048,576 bytes and a head of 18,
  // the comment holds 1,048,556 x's and the file ends exactly at the cap.
  const std::string filler = "#" + std::string(max_config_bytes - head.size() - 2, 'x') + "\n";
  const std::string at_cap = write("at-cap.ini", head + filler);
  // Stops the test if the arithmetic or the writing went wrong, as the checks below would then
  // probe some other size.
  ASSERT_EQ(fs::file_size(at_cap), max_config_bytes);
  ConfigReader reader(kUtf8);
  EXPECT_EQ(reader.read(at_cap), std::vector<std::string>{at_cap});
  EXPECT_EQ(reader.get("locity", "code"), "1");

  // The extra byte is an empty line, which the parser accepts, so only the size can make this file
  // fail.
  const std::string past_cap = write("past-cap.ini", head + filler + "\n");
  ConfigReader other(kUtf8);
  try {
    // An oversized file throws, whereas a missing one gives an empty list.
    other.read(past_cap);
    ADD_FAILURE() << "read() accepted a file one byte past the cap";
  } catch (const ConfigError& e) {
    expect_contains(e.what(), {past_cap, "larger than 1 MiB"});
  }
}

TEST_F(ConfigFileTest, BadFileFailsReadWithItsName) {
  const std::string path = write("opconfig.ini", "\xEF\xBB\xBF[locity]\ncode = 1\n");
  ConfigReader reader(kUtf8);
  try {
    reader.read(path);
    ADD_FAILURE() << "read() accepted a file with a byte-order mark";
  } catch (const ConfigParseError& e) {
    // The path given to read() takes the place that "t.ini" has in the read_bytes() tests, so the
    // diagnostic names the real file.
    expect_contains(e.what(), {path, "byte-order mark"});
  }
}

}  // namespace
}  // namespace tianqi
