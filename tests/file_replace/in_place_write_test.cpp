// The steps of writing over a file in place, against a file in memory that
// fails where each row says: whatever fails, the file ends up with the new
// contents whole or the old ones byte for byte.

#include "file_replace/in_place_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tianqi::file_replace {
namespace {

constexpr unsigned long kNoSpace = 28, kTooLarge = 27, kIo = 5;

// A file in memory; `fail_*` make one kind of call fail with that error,
// `after` bytes into a write (or on the write call numbered `on_write`).
class MemoryFile : public InPlaceFile {
 public:
  std::string bytes;
  unsigned long fail_reserve = 0, fail_set_length = 0, fail_flush = 0;
  unsigned long fail_write = 0;
  int fail_write_on = 1;               // which write call fails: 1 the new contents, 2 the old
  std::uint64_t fail_write_after = 0;  // bytes that make it before the failure
  int writes = 0;

  unsigned long reserve(std::uint64_t) override { return fail_reserve; }
  unsigned long write_at(std::uint64_t offset, std::string_view data,
                         std::uint64_t& written) override {
    ++writes;
    written = data.size();
    if (fail_write != 0 && writes == fail_write_on) written = std::min(written, fail_write_after);
    if (bytes.size() < offset + written) bytes.resize(offset + written, '\0');
    bytes.replace(offset, written, data.substr(0, written));
    return fail_write != 0 && writes == fail_write_on ? fail_write : 0;
  }
  unsigned long set_length(std::uint64_t size) override {
    if (fail_set_length != 0) {
      const unsigned long error = fail_set_length;
      fail_set_length = 0;  // fails once: putting back may cut the file
      return error;
    }
    bytes.resize(size, '\0');
    return 0;
  }
  unsigned long flush() override { return fail_flush; }
};

std::string describe(unsigned long error) { return "error " + std::to_string(error); }

TEST(InPlaceWriteTest, AFailureAtAnyStepLeavesTheOldContents) {
  const std::string old_short = "old forecast\n";
  const std::string old_long = "old forecast, longer than the new one: " + std::string(200, 'o');
  const std::string contents = "新的天气预报\n" + std::string(64, 'n');
  struct Case {
    const char* name;
    void (*arrange)(MemoryFile& file);
    bool old_is_long;
    bool readable;  // the old contents could be read beforehand
    const char* message;
    bool old_kept;  // else the new contents are in place
  };
  const Case cases[] = {
      {"written", [](MemoryFile&) {}, false, true, nullptr, false},
      {"written_over_longer", [](MemoryFile&) {}, true, true, nullptr, false},
      {"no_space_to_reserve", [](MemoryFile& f) { f.fail_reserve = kNoSpace; }, false, true,
       "reserving space: error 28", true},
      {"size_limit_at_first_byte", [](MemoryFile& f) { f.fail_write = kTooLarge; }, false, true,
       "writing: error 27", true},
      {"write_fails_part_way",
       [](MemoryFile& f) {
         f.fail_write = kNoSpace;
         f.fail_write_after = 20;
       },
       false, true, "writing: error 28", true},
      {"write_fails_past_the_old_length",
       [](MemoryFile& f) {
         f.fail_write = kIo;
         f.fail_write_after = 60;
       },
       false, true, "writing: error 5", true},
      {"write_fails_part_way_over_longer",
       [](MemoryFile& f) {
         f.fail_write = kIo;
         f.fail_write_after = 30;
       },
       true, true, "writing: error 5", true},
      {"cutting_fails", [](MemoryFile& f) { f.fail_set_length = kIo; }, true, true,
       "truncating: error 5", true},
      {"unreadable_old_file_nothing_written", [](MemoryFile& f) { f.fail_reserve = kNoSpace; },
       false, false, "reserving space: error 28", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& old = c.old_is_long ? old_long : old_short;
    MemoryFile file;
    file.bytes = old;
    c.arrange(file);
    const InPlaceOutcome outcome = write_in_place(
        file, c.readable ? std::optional<std::string_view>(old) : std::nullopt, contents);
    if (c.message == nullptr) {
      EXPECT_TRUE(outcome.ok()) << in_place_failure(outcome, describe);
    } else {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(in_place_failure(outcome, describe), c.message);
    }
    EXPECT_EQ(file.bytes, c.old_kept ? old : contents);
  }
}

// Where the old contents cannot be put back, the message says so and why.
TEST(InPlaceWriteTest, AFailedRestoreIsNamed) {
  const std::string old = "old forecast\n";
  const std::string contents(100, 'n');
  struct Case {
    const char* name;
    void (*arrange)(MemoryFile& file);
    bool readable;
    const char* message;
  };
  const Case cases[] = {
      {"unreadable_old_file",
       [](MemoryFile& f) {
         f.fail_write = kNoSpace;
         f.fail_write_after = 10;
       },
       false,
       "writing: error 28; the old contents could not be put back: the old file could not be "
       "read"},
      {"putting_back_fails",
       [](MemoryFile& f) {
         f.fail_flush = kIo;  // the new contents written, then not flushed; nor the old ones
       },
       true,
       "flushing to disk: error 5; the old contents could not be put back: flushing to "
       "disk: error 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile file;
    file.bytes = old;
    c.arrange(file);
    const InPlaceOutcome outcome = write_in_place(
        file, c.readable ? std::optional<std::string_view>(old) : std::nullopt, contents);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(in_place_failure(outcome, describe), c.message);
  }
}

// A flush that fails once: the new contents are not known to be on disk,
// so the old ones are put back and flushed.
TEST(InPlaceWriteTest, AFailedFlushPutsTheOldContentsBack) {
  class FlushFailsOnce : public MemoryFile {
   public:
    unsigned long flush() override { return flushes++ == 0 ? kIo : 0; }
    int flushes = 0;
  };
  FlushFailsOnce file;
  const std::string old(300, 'o');
  file.bytes = old;
  const InPlaceOutcome outcome = write_in_place(file, old, "new");
  EXPECT_EQ(in_place_failure(outcome, describe), "flushing to disk: error 5");
  EXPECT_EQ(file.bytes, old);
  EXPECT_EQ(file.flushes, 2);
}

}  // namespace
}  // namespace tianqi::file_replace
