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

namespace tianqi::task_launcher {

// The runs tianqi.log keeps: about three months of daily runs. Text from
// before the first run heading (a log an older task wrote) counts as one run.
inline constexpr std::size_t kept_runs = 100;

// The lines of one run's output the log keeps; a run never prints this many,
// but a page with endless day entries would.
inline constexpr std::size_t kept_lines_per_run = 1000;

// The exit status when tianqi.exe could not be run or tianqi.log not written;
// tianqi.exe itself ends with 0 or 1.
inline constexpr int launch_failure_status = 2;

// When a run started, in local time.
struct RunTime {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
};

// The line that starts a run's entry: "==== 2026-12-17 06:30:05 ====".
std::string run_heading(const RunTime& time);

// Whether a log line is a run heading.
bool is_run_heading(std::string_view line);

// The lines of a run's output, read in `charset` (the code page tianqi.exe
// writes to a pipe): split at each LF with a CR before it dropped, control
// characters made harmless, at most kept_lines_per_run of them and then one
// line that says how many more there were.
std::vector<std::string> output_lines(std::string_view output, const encoding::Charset& charset);

// The line logged instead of the output when tianqi.exe could not be started.
std::string start_failure_line(std::string_view program, std::string_view reason);

// The log's lines as text, from the bytes of tianqi.log as found: UTF-8 (with
// or without its mark), UTF-16 after its mark (Notepad's "Unicode"), or else
// text in `legacy_charset`, as the task's cmd used to append it.
std::vector<std::string> log_lines(std::string_view log, const encoding::Charset& legacy_charset);

// The bytes of tianqi.log after a run: the old log's lines, then the run's
// entry (its heading and its lines), with the oldest runs dropped so that
// kept_runs remain; UTF-8 with a byte-order mark and CR LF after each line.
std::string updated_log(std::string_view old_log, const std::vector<std::string>& run_entry,
                        const encoding::Charset& legacy_charset);

}  // namespace tianqi::task_launcher
