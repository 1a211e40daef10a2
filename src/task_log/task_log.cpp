#include "task_log/task_log.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "encoding/byte_order_mark.h"
#include "encoding/codec.h"
#include "text/control_characters.h"
#include "text/utf8.h"

namespace tianqi::task_log {

namespace {

// The shape of a heading: 'd' stands for a digit, every other character for itself.
constexpr std::string_view heading_shape = "==== dddd-dd-dd dd:dd:dd ====";

// Text split at each LF, a CR before it dropped, each line read by `read`;
// a last line without LF counts, an empty text has no line.
template <typename Read>
std::vector<std::string> text_lines(std::string_view text, Read read) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(replace_control_characters(read(line)));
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

OutputLines::OutputLines(encoding::Charset charset) : charset_(std::move(charset)) {}

void OutputLines::add(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view part = bytes.substr(0, end);
    // One byte more than a line keeps: the CR that may end it, or the sign
    // that it is cut.
    const std::size_t held = kept_bytes_per_line + 1;
    const std::size_t room = held - std::min(line_.size(), held);
    line_.append(part.substr(0, room));
    if (part.size() > room) line_overflowed_ = true;
    if (end == std::string_view::npos) return;
    end_line();
    bytes.remove_prefix(end + 1);
  }
}

void OutputLines::end_line() {
  if (!line_overflowed_ && line_.ends_with('\r')) line_.pop_back();
  const bool cut = line_.size() > kept_bytes_per_line;
  if (cut) line_.resize(kept_bytes_per_line);
  // Only LF splits: in the code pages a pipe carries, no character holds its byte.
  std::string text = encoding::decode_lossy(line_, charset_);
  if (cut) text += "…";
  text = replace_control_characters(std::move(text));
  line_.clear();
  line_overflowed_ = false;
  if (first_.size() < kept_first_lines) {
    first_.push_back(std::move(text));
  } else if (last_.size() < kept_last_lines) {
    last_.push_back(std::move(text));
  } else {
    last_[last_start_] = std::move(text);
    last_start_ = (last_start_ + 1) % kept_last_lines;
    ++left_out_;
  }
}

std::vector<std::string> OutputLines::finish() {
  if (!line_.empty()) end_line();
  std::vector<std::string> lines = std::move(first_);
  if (left_out_ > 0) lines.push_back(left_out_line(left_out_));
  for (std::size_t i = 0; i < last_.size(); ++i) {
    lines.push_back(std::move(last_[(last_start_ + i) % last_.size()]));
  }
  first_.clear();
  last_.clear();
  last_start_ = 0;
  left_out_ = 0;
  return lines;
}

std::vector<std::string> output_lines(std::string_view output, const encoding::Charset& charset) {
  OutputLines lines(charset);
  lines.add(output);
  return lines.finish();
}

std::string left_out_line(std::size_t left_out) {
  const std::string count = std::to_string(left_out);
  return "……（省略了 " + count + " 行 / " + count + (left_out == 1 ? " line" : " lines") +
         " left out）……";
}

std::string start_failure_line(std::string_view program, std::string_view reason) {
  return launcher_line("cannot start " + std::string(program) + ": " + std::string(reason));
}

std::vector<std::string> log_lines(std::string_view log, const encoding::Charset& legacy_charset) {
  const std::optional<encoding::ByteOrderMark> mark = encoding::byte_order_mark(log);
  if (mark && mark->encoding != encoding::Encoding::utf_8) {
    return text_lines(encoding::decode_lossy(log.substr(mark->bytes.size()), mark->encoding),
                      [](std::string_view line) { return std::string(line); });
  }
  if (mark) log.remove_prefix(mark->bytes.size());
  return text_lines(log, [&](std::string_view line) {
    return is_valid_utf8(line) ? std::string(line) : encoding::decode_lossy(line, legacy_charset);
  });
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

}  // namespace tianqi::task_log
