#pragma once

// What the daily task's launcher (tianqi-task.exe) writes to tianqi.log in
// the forecast folder: each run as a line with its date and time, then the
// lines tianqi.exe printed. The log is UTF-8 with a byte-order mark, so that
// Notepad shows the Chinese, with CR LF after every line, and keeps only the
// latest runs. The launcher only starts the program and moves the bytes;
// every rule about the log is here, so that its table runs on every system.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/codec.h"
#include "platform/task_process.h"

namespace tianqi::task_log {

// The runs tianqi.log keeps: about three months of daily runs. Text from
// before the first run heading (a log an older task wrote) counts as one run.
inline constexpr std::size_t kept_runs = 100;

// The lines of a run's output the log keeps: the first and the last ones, so
// that the reason a run failed, always at its end, stays. A run never prints
// this many, but a page with endless day entries would.
inline constexpr std::size_t kept_first_lines = 500;
inline constexpr std::size_t kept_last_lines = 500;

// The bytes of one output line the log keeps; a longer line is cut there and
// ends with "…", so that a line without end cannot fill the memory either.
inline constexpr std::size_t kept_bytes_per_line = 16 * 1024;

// The exit status when tianqi.exe could not be run or tianqi.log not written;
// tianqi.exe itself ends with 0 or 1.
inline constexpr int launch_failure_status = 2;

// When a run started, in local time, as the system tells it.
using RunTime = platform::LocalTime;

// The line that starts a run's entry: "==== 2026-12-17 06:30:05 ====".
std::string run_heading(const RunTime& time);

// Whether a log line is a run heading.
bool is_run_heading(std::string_view line);

// The lines of a run's output, read in `charset` (the code page tianqi.exe
// writes to a pipe) as the output arrives: split at each LF with a CR before
// it dropped, control characters made harmless, and only the kept lines held,
// so that the memory it takes has a bound whatever the run prints.
class OutputLines {
 public:
  explicit OutputLines(encoding::Charset charset);

  // The next bytes of the output, as they came from the pipe.
  void add(std::string_view bytes);

  // The lines kept, a last line without LF among them: kept_first_lines, then,
  // where more were printed than the log keeps, a line that says how many
  // were left out, and the last kept_last_lines.
  std::vector<std::string> finish();

 private:
  void end_line();

  encoding::Charset charset_;
  std::string line_;              // the bytes of the line not yet ended, at most one past the kept
  bool line_overflowed_ = false;  // bytes of it were not held
  std::vector<std::string> first_;
  std::vector<std::string> last_;  // a ring: the oldest at last_start_
  std::size_t last_start_ = 0;
  std::size_t left_out_ = 0;
};

// The lines of a whole output, as OutputLines keeps them.
std::vector<std::string> output_lines(std::string_view output, const encoding::Charset& charset);

// The line that stands for the lines a run printed past the kept ones.
std::string left_out_line(std::size_t left_out);

// The line logged instead of the output when tianqi.exe could not be started.
std::string start_failure_line(std::string_view program, std::string_view reason);

// The log's lines as text, from the bytes of tianqi.log as found: UTF-16
// after its mark (Notepad's "Unicode"), else line by line (after a UTF-8
// mark, if any): a line of valid UTF-8 as it is, any other in
// `legacy_charset`, as the task's cmd used to append it. One bad byte costs
// its own line, never the log's other lines.
std::vector<std::string> log_lines(std::string_view log, const encoding::Charset& legacy_charset);

// The bytes of tianqi.log after a run: the old log's lines, then the run's
// entry (its heading and its lines), with the oldest runs dropped so that
// kept_runs remain; UTF-8 with a byte-order mark and CR LF after each line.
std::string updated_log(std::string_view old_log, const std::vector<std::string>& run_entry,
                        const encoding::Charset& legacy_charset);

}  // namespace tianqi::task_log
