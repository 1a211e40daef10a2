/*
 * Checks two decisions made before a file is written: which way to write it, and whether a link on
 * the way may be followed. Both are driven by tables of plain facts, so no row needs a real
 * device, mount or second user. The name in each row is printed when its expectation fails.
 */
#include "file_replace/write_rules.h"

#include <gtest/gtest.h>

namespace tianqi::file_replace {
namespace {

TEST(WriteRulesTest, ANewFileReplacesTheOldOneOnlyWhereNothingIsLost) {
  struct Case {
    const char* name;
    WriteFacts facts;
    WriteWay way;
  };
  // A row names only the facts that differ from the defaults. temporary_refused shows why the
  // facts are weighed together: with no old file the result is fail, with one it is in_place.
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
      {"mount_point", {.exists = true, .mount_point = true}, WriteWay::in_place},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_write_way(c.facts), c.way) << c.name;
  }
}

// A link in a shared folder such as /tmp is followed only where the kernel
// would follow it (fs.protected_symlinks).
TEST(WriteRulesTest, ALinkOfAnotherUserInASharedFolderIsNotFollowed) {
  constexpr unsigned long kRoot = 0, kUser = 1000, kOther = 1001;
  struct Case {
    const char* name;
    LinkFacts link;
    bool followed;
  };
  // The values are the link's owner, the folder's owner, the acting user, then sticky and
  // world-writable. Being root, or owning the folder, does not open another user's link.
  const Case cases[] = {
      {"own_link_in_tmp", {kUser, kRoot, kUser, true, true}, true},
      {"others_link_in_tmp", {kOther, kRoot, kUser, true, true}, false},
      {"others_link_in_tmp_as_root", {kOther, kRoot, kRoot, true, true}, false},
      {"folder_owners_link_in_tmp", {kRoot, kRoot, kUser, true, true}, true},
      {"others_link_in_own_shared_folder", {kOther, kUser, kUser, true, true}, false},
      {"others_link_not_sticky", {kOther, kRoot, kUser, false, true}, true},
      {"others_link_sticky_not_world_writable", {kOther, kRoot, kUser, true, false}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(may_follow_link(c.link), c.followed) << c.name;
  }
}

}  // namespace
}  // namespace tianqi::file_replace
