/*
 * Decides from gathered facts alone; the replace sequence asks choose_write_way again after
 * recording a refusal, which can turn temporary_file into in_place.
 */
#include "file_replace/write_rules.h"

namespace tianqi::file_replace {

WriteWay choose_write_way(const WriteFacts& facts) {
  // With no old file there is nothing to write over, so a refused temporary file ends in failure.
  if (!facts.exists) return facts.temporary_refused ? WriteWay::fail : WriteWay::temporary_file;
  const bool replaceable = facts.regular && facts.links <= 1 && facts.may_remove &&
                           !facts.temporary_refused && !facts.owner_refused && !facts.mount_point;
  return replaceable ? WriteWay::temporary_file : WriteWay::in_place;
}

bool may_follow_link(const LinkFacts& link) {
  const bool shared_folder = link.folder_sticky && link.folder_world_writable;
  return !shared_folder || link.link_owner == link.user || link.link_owner == link.folder_owner;
}

}  // namespace tianqi::file_replace
