/*
 * Builds the text a run is expected to print and write, and sorts the lines it did print. Both
 * sample expectations come from one golden file, whose lines are split once and then either joined
 * again as the forecast file or rewritten as report lines. These are function-local statics, built
 * at first use and handed out by reference.
 */
#include "program_output.h"

#include <algorithm>

#include "program_runner.h"
#include "test_files.h"

namespace tianqi::test {

std::string file_text(const std::vector<std::string>& lines) {
  const std::string_view line_end = program_under_test().windows ? "\r\n" : "\n";
  std::string text;
  for (const std::string& line : lines) text += line + std::string(line_end);
  return text;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Without a further newline, end is npos and substr takes the whole rest: "a\nb" gives "a" and
    // "b", "a\n" just "a".
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

namespace {

// The sample page's days are written in one place, the golden file.
const std::vector<std::string>& sample_file_lines() {
  static const std::vector<std::string> lines = split_lines(data_file("sample-7d-forecast.txt"));
  return lines;
}

}  // namespace

const std::vector<std::string>& sample_success_lines() {
  // The sample's fields hold no spaces, so a report line is the file's day
  // line with the fields separated by ", ".
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> success;
    for (std::size_t i = 1; i < sample_file_lines().size(); ++i) {
      std::string line = sample_file_lines()[i];
      // The search resumes at + 2, behind the ", " just put in; from at + 1 it would find that
      // same space again and never end.
      for (std::size_t at = line.find(' '); at != std::string::npos; at = line.find(' ', at + 2)) {
        line.replace(at, 1, ", ");
      }
      success.push_back("成功获取: " + line);
    }
    return success;
  }();
  return lines;
}

const std::string& sample_forecast_file() {
  static const std::string file = file_text(sample_file_lines());
  return file;
}

bool is_processing_error(std::string_view line) {
  const std::string_view prefix = kProcessingErrorPrefix;
  const std::string_view suffix = kProcessingErrorSuffix;
  // The length check keeps prefix and suffix from overlapping; an empty message between them still
  // counts.
  return line.size() >= prefix.size() + suffix.size() && line.starts_with(prefix) &&
         line.ends_with(suffix);
}

std::string without_hints(std::string_view err) {
  std::string kept;
  for (const std::string& line : split_lines(err)) {
    if (!line.starts_with("tianqi: 提示：")) kept += line + "\n";
  }
  return kept;
}

::testing::AssertionResult is_one_diagnostic(const std::string& err) {
  const std::string_view prefix = "tianqi: ";
  if (err.empty()) return ::testing::AssertionFailure() << "nothing on standard error";
  if (!err.ends_with('\n') || std::count(err.begin(), err.end(), '\n') != 1) {
    return ::testing::AssertionFailure() << "standard error is not exactly one line: " << err;
  }
  // The 1 stands for the newline: a bare "tianqi: \n" has 9 bytes, 8 + 1, and is rejected.
  if (!err.starts_with(prefix) || err.size() <= prefix.size() + 1) {
    return ::testing::AssertionFailure() << "not a \"tianqi: \" diagnostic: " << err;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tianqi::test
