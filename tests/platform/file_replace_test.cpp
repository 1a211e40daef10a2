// What replace_file promises on every system, run with each line terminator
// the forecast file is written with; each system's own promises are in
// platform/<system>/file_replace_<system>_test.cpp.

#include "platform/file_replace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "file_replace/journal.h"
#include "file_replace/temporary_name.h"
#include "forecast/forecast_file.h"
#include "support/test_files.h"

namespace tianqi::platform {
namespace {

namespace fs = std::filesystem;
using namespace tianqi::file_replace;  // NOLINT(google-build-using-namespace): the writer as a
                                       // whole

using test::from_utf8;
using test::read_bytes;
using test::utf8;
using test::write_bytes;

class ReplaceFileContractTest : public testing::TestWithParam<std::string_view> {
 protected:
  void SetUp() override { target_ = directory_ / from_utf8("天气.txt"); }

  // Everything in the directory, as UTF-8: a failure must leave no temporary file behind.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) {
      names.push_back(utf8(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  void write_days() const { write_forecast_file(utf8(target_), days_, GetParam()); }
  std::string expected() const { return format_forecast_file(days_, GetParam()); }

  const test::ScratchDirectory scratch_{"tianqi-file-"};
  const fs::path directory_ = scratch_.path();
  fs::path target_;
  const std::vector<Forecast> days_ = {{"16日", "晴", "7/-3℃", "北风", "3级"}};
};

TEST_P(ReplaceFileContractTest, CreatesTheFileUnderItsChineseName) {
  write_days();
  EXPECT_EQ(read_bytes(target_), expected());
  EXPECT_EQ(entries(), std::vector<std::string>{"天气.txt"});
}

TEST_P(ReplaceFileContractTest, ReplacesALongerOldFileWhole) {
  write_bytes(target_, "old content that is much longer than the new one" + std::string(500, 'x'));
  write_days();
  EXPECT_EQ(read_bytes(target_), expected());
  EXPECT_EQ(entries(), std::vector<std::string>{"天气.txt"});
}

TEST_P(ReplaceFileContractTest, FailuresNameTheFileAndLeaveNoTemporaryFile) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& target);
    const char* kept;  // a file whose contents must stay "kept", relative to the directory
  };
  const Case cases[] = {
      {"directory",
       [](const fs::path& target) {
         fs::create_directory(target);
         write_bytes(target / "inside", "kept");
       },
       "天气.txt/inside"},
      {"missing_folder", [](const fs::path&) {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool missing_folder = c.kept == nullptr;
    c.prepare(target_);
    const fs::path target =
        missing_folder ? directory_ / "no-such-dir" / from_utf8("天气.txt") : target_;
    try {
      write_forecast_file(utf8(target), days_, GetParam());
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("天气.txt"), std::string::npos) << error.what();
    }
    if (missing_folder) {
      EXPECT_EQ(entries(), std::vector<std::string>{});
    } else {
      EXPECT_EQ(entries(), std::vector<std::string>{"天气.txt"});
      EXPECT_EQ(read_bytes(directory_ / from_utf8(c.kept)), "kept");
    }
    fs::remove_all(target_);
  }
}

// A killed run leaves its temporary file; the next run that writes removes
// it, and only what is surely one: our name pattern, old enough.
TEST_P(ReplaceFileContractTest, RemovesTheLeftoversOfAKilledRunAndNothingElse) {
  using std::chrono::minutes;
  struct Entry {
    std::string name;
    minutes age;
    bool removed;
  };
  const Entry entries_before[] = {
      {temporary_name(123456789012), leftover_age + minutes(1), true},
      {temporary_name(7), minutes(60 * 24 * 30), true},
      {temporary_name(42), leftover_age - minutes(2), false},  // a run going on now
      {".tianqi-12x.tmp", minutes(60), false},
      {"tianqi-5.tmp", minutes(60), false},
      {".tianqi-5.tmp.bak", minutes(60), false},
      {"notes.txt", minutes(60), false},
  };
  const auto now = fs::file_time_type::clock::now();
  for (const Entry& e : entries_before) {
    write_bytes(directory_ / e.name, "x");
    fs::last_write_time(directory_ / e.name, now - e.age);
  }
  write_days();
  std::vector<std::string> left{"天气.txt"};
  for (const Entry& e : entries_before) {
    if (!e.removed) left.push_back(e.name);
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(entries(), left);
  EXPECT_EQ(read_bytes(target_), expected());
}

// A file of two names is written in place, so that both show the new
// forecast; written in place, a longer old file must not keep its tail.
TEST_P(ReplaceFileContractTest, AFileWithASecondNameIsWrittenInPlaceUnderBoth) {
  write_bytes(target_, "old\n" + std::string(4096, 'o'));
  const fs::path other = directory_ / "link.txt";
  fs::create_hard_link(target_, other);
  write_days();
  EXPECT_EQ(read_bytes(target_), expected());
  EXPECT_EQ(read_bytes(other), expected());
  EXPECT_EQ(entries(), (std::vector<std::string>{"link.txt", "天气.txt"}));
  // Still one file under two names (the standard library counts no links on Windows).
  write_bytes(other, "written through the other name");
  EXPECT_EQ(read_bytes(target_), "written through the other name");
}

// A file named like a leftover that has a second name elsewhere is someone's
// data, not a leftover: it stays, under both names.
TEST_P(ReplaceFileContractTest, ALeftoverNameWithASecondLinkStays) {
  const fs::path leftover = directory_ / temporary_name(99);
  write_bytes(leftover, "someone's data");
  fs::create_hard_link(leftover, directory_ / "kept.txt");
  fs::last_write_time(leftover, fs::file_time_type::clock::now() - leftover_age * 3);
  write_days();
  EXPECT_EQ(read_bytes(leftover), "someone's data");
  std::vector<std::string> left{temporary_name(99), "kept.txt", "天气.txt"};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(entries(), left);
}

// A copy beside the file is put back only where it proves to be a journal
// this program wrote of this very file; any other is never put back: one not
// surely ours stays as it is, one of ours of another file is removed. Either
// is said, with a hint, and the forecast is written.
TEST_P(ReplaceFileContractTest, ACopyThatIsNotAJournalOfThisFileIsNeverPutBack) {
  const std::string old = "[天气预报]" + std::string(GetParam()) + "old line\n";
  const fs::path copy = directory_ / from_utf8(copy_name("天气.txt"));
  const std::string shown = utf8(copy);
  // A journal of another file, or of this one before it was replaced.
  const std::string of_another_file =
      journal_bytes({.device = 1, .index = 2, .size = old.size(), .modified = 0}, old, expected());
  struct Case {
    const char* name;
    std::string copy_bytes;
    bool copy_has_second_name;
    std::string note;  // after "<path>: "
    bool copy_stays;
  };
  const Case cases[] = {
      {"plain_old_bytes", old, false,
       shown + " was not used: it holds no copy this program made; it is left as it is", true},
      {"copy_of_two_names", of_another_file, true,
       shown + " was not used: it has more than one name; it is left as it is", true},
      {"journal_of_another_file", of_another_file, false,
       shown + ", left by a run that was stopped, was not put back: the file was replaced by "
               "another; it was removed",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(target_, "[天气预报]\r\n16日 晴 7/-3℃ newer words of the user\n");
    fs::create_hard_link(target_, directory_ / "link.txt");
    write_bytes(copy, c.copy_bytes);
    if (c.copy_has_second_name) fs::create_hard_link(copy, directory_ / "copy-link.txt");
    std::vector<FileNote> notes;
    write_forecast_file(utf8(target_), days_, GetParam(),
                        [&](const FileNote& note) { notes.push_back(note); });
    EXPECT_EQ(read_bytes(target_), expected());
    EXPECT_EQ(read_bytes(directory_ / "link.txt"), expected());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, utf8(target_) + ": " + c.note);
    EXPECT_TRUE(notes[0].hint.ends_with("。")) << notes[0].hint;
    EXPECT_EQ(fs::exists(copy), c.copy_stays);
    if (c.copy_stays) {
      EXPECT_EQ(read_bytes(copy), c.copy_bytes);
    }
    for (const auto& entry : fs::directory_iterator(directory_)) fs::remove(entry.path());
  }
}

// Written in place, a file is copied whole first: one larger than a forecast
// could be is refused, and left as it was.
TEST_P(ReplaceFileContractTest, AFileTooLargeToWriteInPlaceIsRefused) {
  for (const std::uint64_t size : {max_in_place_bytes, max_in_place_bytes + 1}) {
    SCOPED_TRACE(size);
    const std::string old(size, 'o');
    write_bytes(target_, old);
    fs::create_hard_link(target_, directory_ / "link.txt");
    const bool refused = size > max_in_place_bytes;
    try {
      write_days();
      EXPECT_FALSE(refused);
      EXPECT_EQ(read_bytes(target_), expected());
    } catch (const std::runtime_error& error) {
      EXPECT_TRUE(refused) << error.what();
      EXPECT_EQ(std::string(error.what()),
                "cannot write " + utf8(target_) +
                    ": writing in place: the file is larger than 1 MiB; a forecast file holds a "
                    "few lines");
      EXPECT_EQ(read_bytes(target_), old);
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"link.txt", "天气.txt"}));
    for (const auto& entry : fs::directory_iterator(directory_)) fs::remove(entry.path());
  }
}

INSTANTIATE_TEST_SUITE_P(LineEnds, ReplaceFileContractTest, testing::Values("\n", "\r\n"),
                         [](const auto& info) {
                           return std::string(info.param == "\n" ? "lf" : "crlf");
                         });

// A file read in pieces comes back whole; a failure part-way gives nothing,
// never the part read so far, and so does a file longer than the limit, read
// no further than the first piece past it.
TEST(ReadWholeTest, AFileIsReadWholeOrNotAtAll) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> reads;  // what each read call returns; -1 a failure
    std::optional<std::string> contents;
    std::uint64_t limit = 6;
  };
  const Case cases[] = {
      {"empty", {0}, ""},
      {"one_piece", {3, 0}, "abc"},
      {"pieces", {3, 2, 1, 0}, "abcdef"},
      {"failure_part_way", {3, -1}, std::nullopt},
      {"failure_at_once", {-1}, std::nullopt},
      {"at_the_limit", {3, 2, 0}, "abcde", 5},
      {"past_the_limit", {3, 2, 1}, std::nullopt, 5},
      {"past_the_limit_at_once", {6}, std::nullopt, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t call = 0;
    std::string source = "abcdef";
    const auto contents = read_whole(
        [&](char* buffer, std::size_t size) -> std::int64_t {
          const std::int64_t n = c.reads.at(call++);
          if (n > 0) {
            EXPECT_LE(static_cast<std::size_t>(n), size);
            source.copy(buffer, static_cast<std::size_t>(n));
            source.erase(0, static_cast<std::size_t>(n));
          }
          return n;
        },
        c.limit);
    EXPECT_EQ(contents, c.contents);
    EXPECT_EQ(call, c.reads.size());
  }
}

}  // namespace
}  // namespace tianqi::platform
