#pragma once

// Reader for the program's INI file. The dialect is that of Python's
// configparser in its default, strict form:
//
//   [locity]              a section; its name is the text up to the first "]",
//   code = 101010100      case and spaces included; anything after "]" is ignored.
//   Name: value           "=" or ":", whichever comes first, splits name and value;
//     more text           names are case-insensitive; a line indented deeper than
//                         its option line continues the value (joined with "\n").
//   # or ; starts a comment line; there are no inline comments.
//   [DEFAULT]             options every section sees unless it has its own.
//
// get() expands "%%" to "%" and "%(name)s" to another option's value (same
// section, then defaults), at most 10 references deep and to at most 64 KiB.
//
// The file is text in the encoding the reader is given (the platform's, see
// platform/locale.h), whose diagnostics name it. A byte-order mark is not skipped,
// so a file that starts with one fails to parse. Text before the first section,
// a section or option repeated within one file, a line without delimiter or
// name, and bytes the codeset rejects make read() throw ConfigParseError.
// White space is what Python counts as such, so full-width spaces trim too;
// only ASCII letters are case-folded.

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config_encoding.h"
#include "hints.h"

namespace tianqi {

// A larger file is refused rather than read: the program needs a few lines.
inline constexpr size_t max_config_bytes = size_t{1} << 20;
// The most text an interpolated value may expand to; references that
// multiply each other could otherwise ask for gigabytes.
inline constexpr size_t max_interpolated_bytes = size_t{64} << 10;

// Every failure may carry a hint on how to put it right (hint.h).
class ConfigError : public FixableError {
 public:
  explicit ConfigError(const std::string& what, std::string hint = {})
      : FixableError(what, std::move(hint)) {}
};
// The file opened but breaks the dialect.
class ConfigParseError : public ConfigError {
  using ConfigError::ConfigError;
};
// No header of that name was read.
class NoSectionError : public ConfigError {
  using ConfigError::ConfigError;
};
// The section exists, but neither it nor the defaults hold the option.
class NoOptionError : public ConfigError {
  using ConfigError::ConfigError;
};
// A bad "%", a reference to a missing option, or references nested too deep.
class InterpolationError : public ConfigError {
  using ConfigError::ConfigError;
};

class ConfigReader {
 public:
  explicit ConfigReader(ConfigEncoding encoding) : encoding_(std::move(encoding)) {}

  // Returns the names of the files read: empty when the file cannot be opened
  // or is not a regular file (missing, no permission, a directory, a FIFO, a
  // device), else {path}. Throws ConfigParseError when the file opened but does
  // not parse, and ConfigError when it is larger than max_config_bytes; the
  // reader is then left unchanged.
  std::vector<std::string> read(const std::string& path);

  // Why the last read() read nothing although the file exists ("opconfig.ini
  // is a directory"); empty when it read the file or the file does not exist.
  const std::string& unread_cause() const { return unread_cause_; }

  // Parses bytes as if read from a file named `source_name`.
  void read_bytes(std::string_view bytes, const std::string& source_name);

  // The value of `option` in `section`, interpolated. A value without "%" is
  // returned as it is, whatever its size.
  std::string get(const std::string& section, const std::string& option) const;

  // Where get() finds the option, for a diagnostic: "opconfig.ini, line 3".
  // Throws as get() does when there is no such option.
  std::string location(const std::string& section, const std::string& option) const;

  // The names of the sections read, [DEFAULT] aside, in sorted order.
  std::vector<std::string> section_names() const;

 private:
  struct Value {
    std::string text;
    std::string source;  // file and line, for diagnostics
    size_t line = 0;
  };
  using Options = std::map<std::string, Value>;

  // What a value expands to, and the levels of nesting that took: 1 when it
  // refers to no value that is interpolated itself.
  struct Expansion {
    std::string text;
    int levels = 1;
  };
  // Each value is expanded once per lookup, however often it is referred to.
  using Expansions = std::map<const Value*, Expansion>;

  // Where a parse stands between lines: the section open, and the value that
  // deeper-indented lines continue.
  struct Parse {
    std::string source_name;
    std::set<std::string> sections_seen;
    std::set<std::pair<std::string, std::string>> options_seen;
    std::string section_name;
    Options* section = nullptr;
    Value* value = nullptr;
    size_t value_indent = 0;
    Value nameless;  // takes the continuation lines of an option line without a name
    std::string bad_lines;
  };
  std::vector<std::string> decoded_lines(std::string_view bytes,
                                         const std::string& source_name) const;
  void parse_line(Parse& parse, const std::string& line, size_t number);
  void open_section(Parse& parse, std::string_view name, const std::string& line, size_t number);
  void add_option(Parse& parse, std::string_view text, size_t indent, const std::string& line,
                  size_t number);

  const Value& lookup(const std::string& section, const std::string& option) const;
  const Value* find(const Options& options, const std::string& name) const;
  Expansion interpolate(const Options& options, const Value& value, const std::string& looked_up,
                        int depth, Expansions& done) const;

  ConfigEncoding encoding_;
  std::string unread_cause_;
  std::map<std::string, Options> sections_;
  Options defaults_;
  bool defaults_read_ = false;
};

}  // namespace tianqi
