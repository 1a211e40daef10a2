/*
 * Checks two decisions as tables: how a file is to be written, given facts about the old one, and
 * which Windows error codes count as another program's hold. Facts and codes are passed in as
 * plain values, so no file is touched.
 */
#include "platform/shared/write_rules.h"

#include <gtest/gtest.h>

namespace tianqi::platform {
namespace {

TEST(WriteRulesTest, ANewFileReplacesTheOldOneOnlyWhereNothingIsLost) {
  struct Case {
    const char* name;
    WriteFacts facts;
    WriteWay way;
  };
  // Each row sets only the facts that matter to it and leaves the rest at their defaults. A
  // refused temporary file gives fail with no old file, but in_place where one exists.
  const Case cases[] = {
      {"new_file", {}, WriteWay::temporary_file},
      {"new_file_folder_refused", {.temporary_refused = true}, WriteWay::fail},
      {"plain_old_file", {.exists = true}, WriteWay::temporary_file},
      {"fifo_or_device", {.exists = true, .regular = false}, WriteWay::in_place},
      {"second_hard_link", {.exists = true, .links = 2}, WriteWay::in_place},
      {"many_hard_links", {.exists = true, .links = 40}, WriteWay::in_place},
      {"may_not_delete", {.exists = true, .may_remove = false}, WriteWay::in_place},
      {"folder_refuses_new_file", {.exists = true, .temporary_refused = true}, WriteWay::in_place},
      {"owner_cannot_be_kept", {.exists = true, .owner_refused = true}, WriteWay::in_place},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_write_way(c.facts), c.way) << c.name;
  }
}

TEST(WriteRulesTest, OnlySharingAndLockViolationsAreWaitedOut) {
  struct Case {
    unsigned long error;
    bool held;
  };
  const Case cases[] = {
      {kWindowsSharingViolation, true},
      {kWindowsLockViolation, true},
      {kWindowsAccessDenied, false},  // the user's rights: said at once
      {0, false},
      {2, false},    // file not found
      {112, false},  // disk full
  };
  for (const Case& c : cases) {
    // These rows have no name, so a mismatch prints the error code.
    EXPECT_EQ(is_held_by_another_program(c.error), c.held) << c.error;
  }
}

}  // namespace
}  // namespace tianqi::platform
