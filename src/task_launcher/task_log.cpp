#include "task_launcher/task_log.h"

#include <cstdio>
#include <optional>

#include "control_characters.h"
#include "encoding/byte_order_mark.h"
#include "encoding/codec.h"
#include "utf8.h"

namespace tianqi::task_launcher {

namespace {

// The shape of a heading: 'd' stands for a digit, every other character for itself.
constexpr std::string_view heading_shape = "==== dddd-dd-dd dd:dd:dd ====";

// Text split at each LF, a CR before it dropped; a last line without LF
// counts, an empty text has no line.
std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(replace_control_characters(std::string(line)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A line of the launcher's own in the log, told apart from tianqi's.
std::string launcher_line(std::string_view text) {
  return diagnostic_line("tianqi-task: " + std::string(text));
}

}  // namespace

std::string run_heading(const RunTime& time) {
  char line[64];
  std::snprintf(line, sizeof line, "==== %04d-%02d-%02d %02d:%02d:%02d ====", time.year, time.month,
                time.day, time.hour, time.minute, time.second);
  return line;
}

bool is_run_heading(std::string_view line) {
  if (line.size() != heading_shape.size()) return false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool matches =
        heading_shape[i] == 'd' ? line[i] >= '0' && line[i] <= '9' : line[i] == heading_shape[i];
    if (!matches) return false;
  }
  return true;
}

std::vector<std::string> output_lines(std::string_view output, const encoding::Charset& charset) {
  // Decoded whole: a lossy decoder turns each bad byte into U+FFFD, so no LF is lost.
  std::vector<std::string> lines = text_lines(encoding::decode_lossy(output, charset));
  if (lines.size() > kept_lines_per_run) {
    const std::size_t left_out = lines.size() - kept_lines_per_run;
    lines.resize(kept_lines_per_run);
    lines.push_back(launcher_line(std::to_string(left_out) + " more lines not kept"));
  }
  return lines;
}

std::string start_failure_line(std::string_view program, std::string_view reason) {
  return launcher_line("cannot start " + std::string(program) + ": " + std::string(reason));
}

std::vector<std::string> log_lines(std::string_view log, const encoding::Charset& legacy_charset) {
  if (const std::optional<encoding::ByteOrderMark> mark = encoding::byte_order_mark(log)) {
    return text_lines(encoding::decode_lossy(log.substr(mark->bytes.size()), mark->encoding));
  }
  if (is_valid_utf8(log)) return text_lines(log);
  return text_lines(encoding::decode_lossy(log, legacy_charset));
}

std::string updated_log(std::string_view old_log, const std::vector<std::string>& run_entry,
                        const encoding::Charset& legacy_charset) {
  std::vector<std::string> lines = log_lines(old_log, legacy_charset);
  lines.insert(lines.end(), run_entry.begin(), run_entry.end());
  // Where each run starts; lines before the first heading are one run.
  std::vector<std::size_t> run_starts;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == 0 || is_run_heading(lines[i])) run_starts.push_back(i);
  }
  const std::size_t first =
      run_starts.size() > kept_runs ? run_starts[run_starts.size() - kept_runs] : 0;
  std::string log(encoding::kUtf8ByteOrderMark);
  for (std::size_t i = first; i < lines.size(); ++i) {
    log += lines[i];
    log += "\r\n";
  }
  return log;
}

}  // namespace tianqi::task_launcher
