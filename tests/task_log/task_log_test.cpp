/*
 * Checks the text side of the task log: run headings, decoding of a program's output into lines,
 * the limits on long output and long lines, reading of older logs in mixed encodings, and the
 * merging of a new entry into them. Most tests are tables of input and expected lines. Output goes
 * through output_lines in one piece or through OutputLines::add and finish in several, and both
 * must give the same lines. Limits come from the constants of the code under test, so the cases
 * follow when a limit changes.
 */
#include "task_log/task_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/byte_order_mark.h"
#include "text/utf8.h"

namespace tianqi::task_log {
namespace {

using encoding::Encoding;
using Lines = std::vector<std::string>;

// "成功获取" in GBK, as tianqi.exe writes it to a pipe on Chinese Windows.
const std::string gbk_success = "\xB3\xC9\xB9\xA6\xBB\xF1\xC8\xA1";
const std::string utf8_success = "成功获取";
// U+FFFD in UTF-8, expected wherever a byte cannot be decoded or a control character is taken out.
const std::string replacement = "\xEF\xBF\xBD";

// A log as the launcher writes it: the mark, then each line and CR LF.
std::string log_of(const Lines& lines) {
  // The mark stands once at the start, so a log with no lines is still the mark alone.
  std::string log(encoding::kUtf8ByteOrderMark);
  for (const std::string& line : lines) log += line + "\r\n";
  return log;
}

TEST(TaskLogTest, RunHeadingShowsTheStartInFixedWidth) {
  struct Case {
    RunTime time;
    std::string heading;
  };
  const Case cases[] = {
      {{2026, 1, 5, 6, 30, 0}, "==== 2026-01-05 06:30:00 ===="},
      {{2026, 12, 31, 23, 59, 59}, "==== 2026-12-31 23:59:59 ===="},
      {{999, 2, 3, 4, 5, 6}, "==== 0999-02-03 04:05:06 ===="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_heading(c.time), c.heading);
    // Whatever run_heading writes must be recognised again, since old runs are counted by their
    // headings. Year 999 is padded to 0999 to keep the width.
    EXPECT_TRUE(is_run_heading(run_heading(c.time))) << c.heading;
  }
}

TEST(TaskLogTest, OnlyRunHeadingsAreHeadings) {
  struct Case {
    std::string line;
    bool heading;
  };
  // The match covers the whole line: one space before or after, a one-digit hour, a slash in the
  // date or text in front is enough to refuse it. Otherwise a program's own output could be taken
  // for the start of a run.
  const Case cases[] = {
      {"==== 2026-12-17 06:30:05 ====", true},
      {"==== 2026-12-17 06:30:05 ==== ", false},
      {" ==== 2026-12-17 06:30:05 ====", false},
      {"==== 2026-12-17 6:30:05 ====", false},
      {"==== 2026/12/17 06:30:05 ====", false},
      {"==== 2026-12-17 06:3x:05 ====", false},
      {"2026/12/17 周四  6:30:00.12", false},  // what the old cmd task wrote
      {"Current working directory: C:\\weather", false},
      {"成功获取: ==== 2026-12-17 06:30:05 ====", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_run_heading(c.line), c.heading) << c.line;
}

TEST(TaskLogTest, OutputBecomesLinesOfUtf8Text) {
  struct Case {
    const char* what;
    std::string output;
    encoding::Charset charset;
    Lines lines;
  };
  // Only LF ends a line, and a CR just before it is dropped. A CR elsewhere is a control character
  // and is replaced, like ESC and BEL, so that showing the log cannot drive a terminal. Output
  // that ends in LF gives no extra empty line after it.
  const Case cases[] = {
      {"no output", "", Encoding::gbk, {}},
      {"LF lines", "a\nb\n", Encoding::gbk, {"a", "b"}},
      {"CR LF lines, the last unended", "a\r\nb", Encoding::gbk, {"a", "b"}},
      {"empty lines kept", "\n\na\n", Encoding::gbk, {"", "", "a"}},
      {"GBK text", gbk_success + "\r\n", Encoding::gbk, {utf8_success}},
      {"a byte the code page lacks", "x\xFFy\n", Encoding::gbk, {"x" + replacement + "y"}},
      {"UTF-8 code page", utf8_success + "\n", Encoding::utf_8, {utf8_success}},
      {"an escape sequence made harmless",
       "a\x1B]0;title\x07z\n",
       Encoding::gbk,
       {"a" + replacement + "]0;title" + replacement + "z"}},
      {"a lone CR inside a line", "a\rb\n", Encoding::gbk, {"a" + replacement + "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(output_lines(c.output, c.charset), c.lines) << c.what;
}

TEST(TaskLogTest, OutputReadPieceByPieceIsReadAsAWhole) {
  // Pieces cut inside a CR LF and inside a GBK character.
  const std::string output =
      "Current working directory: C:\\w\r\n" + gbk_success + ": 17\r\n\r\nx\xFFy\r\nlast";
  // Size 1 splits every CR LF and every two-byte character, 2 and 5 cut at shifting places, and
  // the full size is the uncut reference.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{5}, output.size()}) {
    OutputLines lines(Encoding::gbk);
    for (std::size_t at = 0; at < output.size(); at += piece) {
      // substr shortens the last piece by itself when fewer bytes are left.
      lines.add(std::string_view(output).substr(at, piece));
    }
    // finish also returns "last", the line that never got its line end.
    EXPECT_EQ(lines.finish(), Lines({"Current working directory: C:\\w", utf8_success + ": 17", "",
                                     "x" + replacement + "y", "last"}))
        << piece;
  }
}

TEST(TaskLogTest, EndlessOutputKeepsItsFirstAndLastLinesWithACount) {
  // The most lines kept without a gap; one more and the first line is left out.
  const std::size_t kept = kept_first_lines + kept_last_lines;
  struct Case {
    std::size_t printed;
    std::size_t left_out;
  };
  // Both sides of each limit. From kept + 1 on, left_out is the number printed less kept.
  const Case cases[] = {
      {1, 0},
      {kept_first_lines, 0},
      {kept_first_lines + 1, 0},
      {kept, 0},
      {kept + 1, 1},
      {kept + 250, 250},
      {kept + 3 * kept_last_lines + 7, 3 * kept_last_lines + 7},  // the ring around more than once
  };
  for (const Case& c : cases) {
    // Numbered lines, the last the reason the run failed.
    std::string output;
    // Makes one line fewer than `printed`, because the failure line below is the last. With 1
    // printed, only that line remains.
    for (std::size_t i = 0; i + 1 < c.printed; ++i)
      output += gbk_success + std::to_string(i) + "\n";
    output += "tianqi: failed\n";
    Lines expected;
    for (std::size_t i = 0; i + 1 < c.printed; ++i) {
      // The count stands in place of the missing lines. For kept + 250 printed, the loop reaches
      // kept_first_lines, adds the line for 250, moves i on by 249, and its own ++i makes it 250,
      // so the next number expected is kept_first_lines + 250.
      if (i == kept_first_lines && c.left_out > 0) {
        expected.push_back(left_out_line(c.left_out));
        i += c.left_out - 1;
        continue;
      }
      expected.push_back(utf8_success + std::to_string(i));
    }
    expected.push_back("tianqi: failed");
    OutputLines lines(Encoding::gbk);
    // Pieces of 4096 bytes take no notice of line ends, as reads from a pipe do not.
    for (std::size_t at = 0; at < output.size(); at += 4096) {
      lines.add(std::string_view(output).substr(at, 4096));
    }
    const Lines logged = lines.finish();
    // Stops here on a wrong count, before the comparison below would print two very long lists.
    ASSERT_EQ(logged.size(), expected.size()) << c.printed;
    EXPECT_EQ(logged, expected) << c.printed;
  }
}

// One line takes the singular in English, while the Chinese wording does not change.
TEST(TaskLogTest, LeftOutLineCountsInBothLanguages) {
  EXPECT_EQ(left_out_line(1), "……（省略了 1 行 / 1 line left out）……");
  EXPECT_EQ(left_out_line(250), "……（省略了 250 行 / 250 lines left out）……");
}

TEST(TaskLogTest, LongLineIsCutAtItsBound) {
  struct Case {
    std::size_t length;
    bool cut;
  };
  // The bound is on the bytes of the line without its line end: exactly at the bound nothing is
  // cut, and one byte more brings the "…".
  const Case cases[] = {
      {1, false},
      {kept_bytes_per_line, false},  // its CR, one past the bound, still dropped
      {kept_bytes_per_line + 1, true},
      {10 * kept_bytes_per_line, true},
  };
  for (const Case& c : cases) {
    OutputLines lines(Encoding::gbk);
    const std::string piece(1000, 'x');
    for (std::size_t added = 0; added < c.length; added += piece.size()) {
      // Cuts the last piece so that exactly c.length bytes are added: a length of 1 takes 1 byte
      // of the 1000.
      lines.add(std::string_view(piece).substr(0, std::min(piece.size(), c.length - added)));
    }
    // The line end comes in a separate piece, when the line may already be full. "next" shows that
    // the bytes dropped from a long line do not spill into the one after it.
    lines.add("\r\nnext\n");
    const std::string kept(std::min(c.length, kept_bytes_per_line), 'x');
    EXPECT_EQ(lines.finish(), Lines({c.cut ? kept + "…" : kept, "next"})) << c.length;
  }
}

TEST(TaskLogTest, StartFailureIsOneLineNamingProgramAndReason) {
  EXPECT_EQ(start_failure_line("C:\\tianqi\\tianqi.exe", "File not found (error 2)"),
            "tianqi-task: cannot start C:\\tianqi\\tianqi.exe: File not found (error 2)");
  // A line break inside the reason becomes "; ", or the message would take up two lines of the
  // log.
  EXPECT_EQ(start_failure_line("C:\\天气\\tianqi.exe", "two\r\nlines"),
            "tianqi-task: cannot start C:\\天气\\tianqi.exe: two; lines");
}

TEST(TaskLogTest, OldLogIsReadInWhateverEncodingItCameIn) {
  struct Case {
    const char* what;
    std::string log;
    Lines lines;
  };
  // The UTF-16 sample is given its length, 16, because it contains zero bytes that would end a C
  // string early. Its literal is split after \xFE, since the "a" that follows would be read as
  // another hex digit. In the mixed logs each line is decoded by itself, so one bad byte does not
  // turn the good UTF-8 lines around it into wrong characters.
  const Case cases[] = {
      {"none yet", "", {}},
      {"UTF-8 with its mark", log_of({"a", utf8_success}), {"a", utf8_success}},
      {"UTF-8 without a mark, LF lines", "a\n" + utf8_success + "\n", {"a", utf8_success}},
      {"Notepad's Unicode",
       std::string("\xFF\xFE"
                   "a\0\r\0\n\0\x10\x62\x9F\x52\r\0\n\0",
                   16),
       {"a", "成功"}},
      {"the old cmd task's GBK, CR LF and LF mixed",
       "2026/12/17 6:30:00.12 \r\n" + gbk_success + ": x\nCurrent working directory: C:\\w\n",
       {"2026/12/17 6:30:00.12 ", utf8_success + ": x", "Current working directory: C:\\w"}},
      {"a mark and bad bytes after it",
       std::string(encoding::kUtf8ByteOrderMark) + "a\xFF\r\n",
       {"a" + replacement}},
      {"UTF-8 with one bad byte: only its line is read as GBK",
       "==== 2026-12-16 06:30:01 ====\n" + utf8_success + ": 16日\nx\xFFy\n" + utf8_success + "\n",
       {"==== 2026-12-16 06:30:01 ====", utf8_success + ": 16日", "x" + replacement + "y",
        utf8_success}},
      {"GBK lines cmd appended after the launcher's",
       log_of({"==== 2026-12-16 06:30:01 ====", utf8_success}) + gbk_success + "\r\n",
       {"==== 2026-12-16 06:30:01 ====", utf8_success, utf8_success}},
  };
  // GBK is the code page to fall back on for lines that are not valid UTF-8.
  for (const Case& c : cases) EXPECT_EQ(log_lines(c.log, Encoding::gbk), c.lines) << c.what;
}

TEST(TaskLogTest, UpdatedLogIsUtf8WithMarkAndCrLfThroughout) {
  const Lines entry = {"==== 2026-12-17 06:30:05 ====", "Current working directory: C:\\w",
                       utf8_success + ": 17日"};
  struct Case {
    const char* what;
    std::string old_log;
    Lines lines;
  };
  // The old text is converted as a whole, not just appended to. An old last line without a line
  // end gets one, so the new heading starts on its own line.
  const Case cases[] = {
      {"first run", "", entry},
      {"after a run of its own",
       log_of({"==== 2026-12-16 06:30:01 ====", "tianqi: failed"}),
       {"==== 2026-12-16 06:30:01 ====", "tianqi: failed", entry[0], entry[1], entry[2]}},
      {"after the old task's GBK log",
       "2026/12/16 6:30:00.12 \r\n" + gbk_success + "\n",
       {"2026/12/16 6:30:00.12 ", utf8_success, entry[0], entry[1], entry[2]}},
      {"a last line without its line end",
       log_of({"==== 2026-12-16 06:30:01 ===="}) + "cut",
       {"==== 2026-12-16 06:30:01 ====", "cut", entry[0], entry[1], entry[2]}},
  };
  for (const Case& c : cases) {
    const std::string log = updated_log(c.old_log, entry, Encoding::gbk);
    // Compares whole bytes, so a second mark in the middle or a lone LF left from the old log
    // fails.
    EXPECT_EQ(log, log_of(c.lines)) << c.what;
    EXPECT_TRUE(is_valid_utf8(log)) << c.what;
  }
}

TEST(TaskLogTest, LogKeepsTheLatestRuns) {
  // `runs` earlier runs, each a heading and one line, after `preamble` lines
  // that an older task wrote.
  const auto log_with = [](std::size_t preamble, std::size_t runs) {
    Lines lines;
    for (std::size_t i = 0; i < preamble; ++i) lines.push_back("old " + std::to_string(i));
    for (std::size_t i = 0; i < runs; ++i) {
      // Run i starts i seconds after midnight, so run 31 is 00:00:31 and run 61 is 00:01:01. The
      // first heading left in a log thus tells which runs were dropped.
      lines.push_back(
          run_heading({2026, 1, 1, 0, static_cast<int>(i / 60), static_cast<int>(i % 60)}));
      lines.push_back("run " + std::to_string(i));
    }
    return lines;
  };
  const Lines entry = {run_heading({2027, 1, 1, 0, 0, 0}), "latest"};
  struct Case {
    std::size_t preamble;
    std::size_t runs;
    std::string first_line;  // of the new log
    std::size_t headings;    // in the new log
  };
  // The new run counts towards kept_runs. With kept_runs + 30 earlier runs there are kept_runs +
  // 31 in all, so runs 0 to 30 go and run 31 comes first. With two old lines and kept_runs - 1
  // runs the total is one too many, and the old lines go as the oldest.
  const Case cases[] = {
      {0, kept_runs - 2, "==== 2026-01-01 00:00:00 ====", kept_runs - 1},
      {0, kept_runs - 1, "==== 2026-01-01 00:00:00 ====", kept_runs},
      {0, kept_runs, "==== 2026-01-01 00:00:01 ====", kept_runs},
      {0, kept_runs + 30, "==== 2026-01-01 00:00:31 ====", kept_runs},
      {2, kept_runs - 2, "old 0", kept_runs - 1},  // the old text counts as one run
      {2, kept_runs - 1, "==== 2026-01-01 00:00:00 ====", kept_runs},
  };
  for (const Case& c : cases) {
    const std::string log = updated_log(log_of(log_with(c.preamble, c.runs)), entry, Encoding::gbk);
    const Lines lines = log_lines(log, Encoding::gbk);
    // Guards lines.front() and lines.end() - 2 below, which need at least two lines.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), c.first_line) << c.preamble << " " << c.runs;
    std::size_t headings = 0;
    for (const std::string& line : lines) headings += is_run_heading(line) ? 1 : 0;
    EXPECT_EQ(headings, c.headings) << c.preamble << " " << c.runs;
    // Whatever is dropped from the front, the new entry stays complete at the end.
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()), entry);
  }
}

}  // namespace
}  // namespace tianqi::task_log
