#pragma once

// What the program prints and writes, as the tests expect it.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tianqi::test {

inline constexpr const char* kForecastFileName = "天气.txt";
inline constexpr const char* kConfigFileName = "opconfig.ini";
inline constexpr const char* kNoForecastLine = "没有获取到任何天气预报信息";
inline constexpr const char* kIncompleteLine = "未能找到所有必要信息，跳过此条目...";
inline constexpr const char* kProcessingErrorPrefix = "处理过程中出现错误: ";
inline constexpr const char* kProcessingErrorSuffix = ". 跳过此条目...";

// The text of the forecast file holding `lines`, with the program's line terminator.
std::string file_text(const std::vector<std::string>& lines);

// Each line followed by "\n".
std::string join_lines(const std::vector<std::string>& lines);
// Lines of `text`, which must end with "\n" (a last unterminated line is kept).
std::vector<std::string> split_lines(std::string_view text);

// What a run against either sample page prints after its first three lines,
// and the file it writes (with the program's line terminator).
const std::vector<std::string>& sample_success_lines();
const std::string& sample_forecast_file();

bool is_processing_error(std::string_view line);
// Exactly one line, starting "tianqi: " and saying something after it.
::testing::AssertionResult is_one_diagnostic(const std::string& err);
// `err` without its hint lines ("tianqi: 提示：..."), which follow a
// diagnostic, as hint_test checks.
std::string without_hints(std::string_view err);

}  // namespace tianqi::test
