#include "config/config_reader.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <utility>

#include "encoding/byte_order_mark.h"
#include "encoding/codec.h"
#include "hints.h"
#include "text/ascii.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace tianqi {
namespace {

constexpr std::string_view kDefaultSection = "DEFAULT";
constexpr int kMaxInterpolationDepth = 10;

// Trimming and indentation count white space as Python's configparser does.
constexpr auto kSpaces = white_space::Set::python;

std::string_view trim_left(std::string_view s) { return white_space::trim_left(s, kSpaces); }
std::string_view trim_right(std::string_view s) { return white_space::trim_right(s, kSpaces); }

// Splitting the raw bytes is safe for every codeset a locale can have: none
// uses CR or LF inside a multibyte character.
std::vector<std::string_view> split_lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n' && bytes[i] != '\r') continue;
    lines.push_back(bytes.substr(start, i - start));
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

std::optional<std::string_view> section_header(std::string_view text) {
  if (text.empty() || text[0] != '[') return std::nullopt;
  const size_t close = text.find(']', 1);
  if (close == std::string_view::npos || close == 1) return std::nullopt;
  return text.substr(1, close - 1);
}

// The encoding a byte-order mark at the start names, as the message names it.
std::string_view byte_order_mark(std::string_view bytes) {
  const auto mark = encoding::byte_order_mark(bytes);
  if (!mark) return {};
  return mark->encoding == encoding::Encoding::utf_8 ? "UTF-8" : "UTF-16";
}

// A long line is quoted in part: this many bytes of its text, starting a
// little before the first offending byte.
constexpr size_t kExcerptBytes = 160;
constexpr size_t kExcerptLead = 40;

// The part of `escaped` (UTF-8 with "\xNN" escapes) around its first escape,
// cut only between characters and escapes, with "..." where text was left out.
std::string excerpt(std::string_view escaped) {
  if (escaped.size() <= kExcerptBytes) return std::string(escaped);
  // Moves `i` back to the start of the character or escape it falls in.
  const auto boundary = [&](size_t i) {
    while (i > 0 && i < escaped.size() && !starts_utf8_character(escaped[i])) {
      --i;
    }
    for (size_t back = 1; back <= 3 && back <= i; ++back) {
      if (escaped.substr(i - back, 2) == "\\x") return i - back;
    }
    return i;
  };
  const size_t first_escape = escaped.find("\\x");
  const size_t start = first_escape == std::string_view::npos || first_escape < kExcerptLead
                           ? 0
                           : boundary(first_escape - kExcerptLead);
  const size_t end = boundary(std::min(escaped.size(), start + kExcerptBytes));
  return (start > 0 ? "..." : "") + std::string(escaped.substr(start, end - start)) +
         (end < escaped.size() ? "..." : "");
}

// A line the codeset rejects, quoted with the offending bytes written as
// "\xB1", and what to do about it. A file with Chinese comments saved by a
// GBK editor and read under the C locale (as cron runs) is the usual case.
std::string invalid_bytes_message(std::string_view line, const ConfigEncoding& encoding) {
  const std::string quoted =
      text::quoted(excerpt(encoding::decode_escaped(line, encoding.codeset)));
  return "bytes that are not valid " + encoding.described + ": " + quoted + "; " +
         encoding.fix_invalid;
}

// Why a path that exists is no file to read, or empty when it does not exist.
std::string not_a_file_cause(const std::string& path, const std::filesystem::file_status& status) {
  namespace fs = std::filesystem;
  switch (status.type()) {
    case fs::file_type::not_found:
      return {};
    case fs::file_type::directory:
      return path + " is a directory, not a file";
    case fs::file_type::fifo:
      return path + " is a FIFO, not a regular file";
    case fs::file_type::character:
    case fs::file_type::block:
      return path + " is a device, not a regular file";
    default:
      return path + " is not a regular file";
  }
}

std::string at(const std::string& source, size_t line) {
  return source + ", line " + std::to_string(line) + ": ";
}

}  // namespace

std::vector<std::string> ConfigReader::read(const std::string& path) {
  // Only a regular file is read: a FIFO would block and a device need not
  // end. Asking is a stat, which never blocks.
  unread_cause_.clear();
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error && status.type() != std::filesystem::file_type::not_found) {
    unread_cause_ = path + " cannot be examined: " + error.message();
    return {};
  }
  if (!std::filesystem::is_regular_file(status)) {
    unread_cause_ = not_a_file_cause(path, status);
    return {};
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int open_error = errno;
    unread_cause_ = path + " cannot be opened" +
                    (open_error != 0 ? ": " + std::generic_category().message(open_error) : "");
    return {};
  }
  // A file past the cap is refused after reading one byte more than the cap.
  std::string bytes;
  char buffer[8192];
  while (bytes.size() <= max_config_bytes && (in.read(buffer, sizeof buffer) || in.gcount() > 0)) {
    bytes.append(buffer, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) throw ConfigError(path + ": error while reading the file");
  if (bytes.size() > max_config_bytes) {
    throw ConfigError(path + ": the file is larger than " + std::to_string(max_config_bytes >> 20) +
                      " MiB; a configuration file holds a few lines");
  }
  read_bytes(bytes, path);
  return {path};
}

// The file's lines, decoded. A byte-order mark, or bytes the encoding does
// not hold, fail the read.
std::vector<std::string> ConfigReader::decoded_lines(std::string_view bytes,
                                                     const std::string& source_name) const {
  // A mark always breaks line 1; say so plainly rather than show mangled text.
  if (const std::string_view bom = byte_order_mark(bytes); !bom.empty()) {
    // Notepad calls UTF-16 "Unicode", a name nobody takes for UTF-16.
    const bool notepad_unicode = bom == "UTF-16" && !encoding_.notepad_name.empty();
    throw ConfigParseError(at(source_name, 1) + "the file starts with a " + std::string(bom) +
                               " byte-order mark (BOM), which is not allowed; " +
                               encoding_.fix_byte_order,
                           notepad_unicode ? hints::notepad_unicode(encoding_.notepad_name)
                                           : encoding_.hint_byte_order);
  }
  std::vector<std::string> lines;
  for (const std::string_view raw : split_lines(bytes)) {
    std::optional<std::string> text = encoding::decode_strict(raw, encoding_.codeset);
    if (!text) {
      throw ConfigParseError(
          at(source_name, lines.size() + 1) + invalid_bytes_message(raw, encoding_),
          encoding_.hint_invalid);
    }
    lines.push_back(std::move(*text));
  }
  return lines;
}

void ConfigReader::read_bytes(std::string_view bytes, const std::string& source_name) {
  const std::vector<std::string> lines = decoded_lines(bytes, source_name);
  ConfigReader next = *this;  // taken over only when the whole file parses
  Parse parse;
  parse.source_name = source_name;
  for (size_t i = 0; i < lines.size(); ++i) next.parse_line(parse, lines[i], i + 1);

  if (!parse.bad_lines.empty()) {
    throw ConfigParseError(source_name +
                               ": lines that are neither a section header (\"[name]\"), an "
                               "option with a name (\"name = value\" or \"name: value\"), a "
                               "comment nor an indented line continuing the value above:" +
                               parse.bad_lines,
                           hints::has_full_width_delimiter(parse.bad_lines)
                               ? hints::use_ascii_delimiter()
                               : std::string());
  }
  // Continuations leave trailing empty lines behind; they go once the file is done.
  const auto trim_values = [](Options& options) {
    for (auto& [name, v] : options) v.text.resize(trim_right(v.text).size());
  };
  trim_values(next.defaults_);
  for (auto& [name, options] : next.sections_) trim_values(options);
  *this = std::move(next);
}

// One line of the file, `number` counted from 1.
void ConfigReader::parse_line(Parse& parse, const std::string& line, size_t number) {
  const white_space::Run indentation = white_space::leading_run(line, kSpaces);
  const size_t indent = indentation.characters;
  const std::string_view text = trim_right(std::string_view(line).substr(indentation.bytes));
  if (text.empty()) {
    if (parse.value != nullptr) parse.value->text += '\n';
    return;
  }
  if (text[0] == '#' || text[0] == ';') return;
  if (parse.value != nullptr && indent > parse.value_indent) {
    parse.value->text += '\n';
    parse.value->text += text;
    return;
  }
  if (const auto name = section_header(text)) {
    open_section(parse, *name, line, number);
    return;
  }
  if (parse.section == nullptr) {
    throw ConfigParseError(at(parse.source_name, number) +
                           "line before the first section header: " + text::quoted(line));
  }
  add_option(parse, text, indent, line, number);
}

void ConfigReader::open_section(Parse& parse, std::string_view name, const std::string& line,
                                size_t number) {
  parse.section_name = name;
  if (name == kDefaultSection) {
    parse.section = &defaults_;
    defaults_read_ = true;
  } else if (!parse.sections_seen.emplace(name).second) {
    throw ConfigParseError(at(parse.source_name, number) + "section [" + std::string(name) +
                           "] already appeared earlier in the file: " + text::quoted(line));
  } else {
    parse.section = &sections_[std::string(name)];
  }
  parse.value = nullptr;
}

// An option line, or a line without a delimiter or a name, collected for the
// failure that lists them all.
void ConfigReader::add_option(Parse& parse, std::string_view text, size_t indent,
                              const std::string& line, size_t number) {
  const size_t delimiter = text.find_first_of("=:");
  if (delimiter == std::string_view::npos || delimiter == 0) {
    parse.bad_lines += (parse.bad_lines.empty() ? " line " : "; line ") + std::to_string(number) +
                       ": " + text::quoted(line);
    if (delimiter == 0) {
      parse.nameless = {};
      parse.value = &parse.nameless;
      parse.value_indent = indent;
    }
    return;
  }
  const std::string name = ascii::to_lower(trim_right(text.substr(0, delimiter)));
  if (!parse.options_seen.emplace(parse.section_name, name).second) {
    throw ConfigParseError(at(parse.source_name, number) + "option \"" + name +
                           "\" already appeared in section [" + parse.section_name +
                           "]: " + text::quoted(line));
  }
  parse.value = &(*parse.section)[name];
  *parse.value = {std::string(trim_left(text.substr(delimiter + 1))), parse.source_name, number};
  parse.value_indent = indent;
}

const ConfigReader::Value& ConfigReader::lookup(const std::string& section,
                                                const std::string& option) const {
  const Options* options = nullptr;
  if (section == kDefaultSection) {
    if (defaults_read_) options = &defaults_;
  } else if (const auto it = sections_.find(section); it != sections_.end()) {
    options = &it->second;
  }
  if (options == nullptr) throw NoSectionError("no section [" + section + "]");
  const Value* value = find(*options, ascii::to_lower(option));
  if (value == nullptr) {
    throw NoOptionError("no option \"" + option + "\" in section [" + section + "]");
  }
  return *value;
}

std::string ConfigReader::get(const std::string& section, const std::string& option) const {
  const Value& value = lookup(section, option);
  if (value.text.find('%') == std::string::npos) return value.text;
  const Options& options = section == kDefaultSection ? defaults_ : sections_.at(section);
  Expansions done;
  return interpolate(options, value, "option \"" + option + "\" of section [" + section + "]", 1,
                     done)
      .text;
}

std::string ConfigReader::location(const std::string& section, const std::string& option) const {
  const Value& value = lookup(section, option);
  return value.source + ", line " + std::to_string(value.line);
}

std::vector<std::string> ConfigReader::section_names() const {
  std::vector<std::string> names;
  for (const auto& [name, options] : sections_) names.push_back(name);
  return names;
}

const ConfigReader::Value* ConfigReader::find(const Options& options,
                                              const std::string& name) const {
  if (const auto it = options.find(name); it != options.end()) return &it->second;
  if (const auto it = defaults_.find(name); it != defaults_.end()) return &it->second;
  return nullptr;
}

ConfigReader::Expansion ConfigReader::interpolate(const Options& options, const Value& value,
                                                  const std::string& looked_up, int depth,
                                                  Expansions& done) const {
  const std::string where = at(value.source, value.line);
  const auto too_deep = [&](const Value& at_value) {
    return InterpolationError(at(at_value.source, at_value.line) + "references nested more than " +
                              std::to_string(kMaxInterpolationDepth) + " deep (a loop?) in " +
                              looked_up + ", at value " + text::quoted(at_value.text));
  };
  if (depth > kMaxInterpolationDepth) throw too_deep(value);
  Expansion expansion;
  std::string& out = expansion.text;
  const auto append = [&](std::string_view text) {
    if (out.size() + text.size() > max_interpolated_bytes) {
      throw InterpolationError(where + looked_up + " expands to more than " +
                               std::to_string(max_interpolated_bytes >> 10) +
                               " KiB (references that multiply?)");
    }
    out += text;
  };
  std::string_view rest = value.text;
  while (!rest.empty()) {
    const size_t percent = rest.find('%');
    append(rest.substr(0, percent));
    if (percent == std::string_view::npos) break;
    rest.remove_prefix(percent);
    if (rest.starts_with("%%")) {
      append("%");
      rest.remove_prefix(2);
      continue;
    }
    const size_t close = rest.starts_with("%(") ? rest.find(')') : std::string_view::npos;
    if (close == std::string_view::npos || close == 2 || rest.substr(close + 1, 1) != "s") {
      throw InterpolationError(where + "\"%\" must be followed by \"%\" or \"(name)s\" in " +
                               looked_up + ", value " + text::quoted(value.text));
    }
    const std::string name = ascii::to_lower(rest.substr(2, close - 2));
    rest.remove_prefix(close + 2);
    const Value* referenced = find(options, name);
    if (referenced == nullptr) {
      throw InterpolationError(where + "reference to undefined option \"" + name + "\" in " +
                               looked_up + ", value " + text::quoted(value.text));
    }
    if (referenced->text.find('%') == std::string::npos) {
      append(referenced->text);
      continue;
    }
    auto known = done.find(referenced);
    if (known == done.end()) {
      known =
          done.emplace(referenced, interpolate(options, *referenced, looked_up, depth + 1, done))
              .first;
    } else if (depth + known->second.levels > kMaxInterpolationDepth) {
      // Expanded before at a shallower depth; here it would nest too deep.
      throw too_deep(*referenced);
    }
    expansion.levels = std::max(expansion.levels, known->second.levels + 1);
    append(known->second.text);
  }
  return expansion;
}

}  // namespace tianqi
