#include "file_replace/temporary_name.h"

#include <gtest/gtest.h>

namespace tianqi::file_replace {
namespace {

TEST(TemporaryNameTest, MakesAHiddenNumberedName) {
  EXPECT_EQ(temporary_name(42), ".tianqi-42.tmp");
  EXPECT_EQ(temporary_name(0), ".tianqi-0.tmp");
  // Twelve digits at most, whatever the random number.
  EXPECT_EQ(temporary_name(1234567890123456789ULL), ".tianqi-890123456789.tmp");
}

TEST(TemporaryNameTest, LeftoversAreOurNamesOldEnough) {
  using std::chrono::minutes;
  using std::chrono::seconds;
  struct Case {
    const char* name;
    seconds age;
    bool leftover;
  };
  const Case cases[] = {
      {".tianqi-42.tmp", leftover_age, true},
      {".tianqi-999999999999.tmp", minutes(60 * 24), true},
      {".tianqi-42.tmp", leftover_age - seconds(1), false},
      {".tianqi-42.tmp", seconds(0), false},
      {".tianqi-.tmp", minutes(60), false},
      {".tianqi-1234567890123.tmp", minutes(60), false},  // thirteen digits
      {".tianqi-4a.tmp", minutes(60), false},
      {".tianqi-42.tmp~", minutes(60), false},
      {"tianqi-42.tmp", minutes(60), false},
      {".tianqi-42.TMP", minutes(60), false},
      {"天气.txt", minutes(60), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_leftover_temporary(c.name, c.age), c.leftover) << c.name << " " << c.age.count();
  }
}

// Only a regular file of one name, owned by the user, is removed: in a folder
// others may write to, another user's file stays, and so does anything
// named like a leftover that is a link, a FIFO or a folder.
TEST(TemporaryNameTest, OnlyTheUsersOwnLeftoversAreRemoved) {
  using std::chrono::minutes;
  const minutes old = leftover_age + minutes(50);
  struct Case {
    const char* why;
    FoundEntry entry;
    bool removed;
  };
  const Case cases[] = {
      {"own_leftover", {".tianqi-42.tmp", old, true, true, 1}, true},
      {"another_users", {".tianqi-42.tmp", old, true, false, 1}, false},
      {"second_hard_link", {".tianqi-42.tmp", old, true, true, 2}, false},
      {"links_unknown", {".tianqi-42.tmp", old, true, true, 0}, false},
      {"link_fifo_or_folder", {".tianqi-42.tmp", old, false, true, 1}, false},
      {"too_young", {".tianqi-42.tmp", leftover_age - minutes(1), true, true, 1}, false},
      {"not_our_name", {".tianqi-42.txt", old, true, true, 1}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_own_leftover(c.entry), c.removed) << c.why;
}

TEST(TemporaryNameTest, EveryMadeNameIsRecognised) {
  for (std::uint64_t random : {0ULL, 9ULL, 10ULL, 999999999999ULL, ~0ULL}) {
    EXPECT_TRUE(is_temporary_name(temporary_name(random))) << temporary_name(random);
  }
}

// The copy of a file's old bytes is found by its name (whether it is trusted
// is file_replace/journal.h); a temporary file is never taken for a copy,
// nor a copy for a temporary file.
TEST(TemporaryNameTest, ACopyIsKnownByItsName) {
  const std::string copy = copy_name("天气.txt");
  const std::string other_copy = copy_name("forecast.txt");
  struct Case {
    std::string name;
    bool is_copy;
  };
  const Case cases[] = {
      {copy, true},        {other_copy, true}, {temporary_name(42), false}, {".tianqi-.old", false},
      {"天气.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_copy_name(c.name), c.is_copy) << c.name;
  EXPECT_FALSE(is_temporary_name(copy));
  EXPECT_FALSE(is_own_leftover({copy, leftover_age * 10, true, true, 1}));
  // One name per file, so that the next run finds it.
  EXPECT_EQ(copy, ".tianqi-天气.txt.old");
  EXPECT_NE(other_copy, copy);
}

}  // namespace
}  // namespace tianqi::file_replace
