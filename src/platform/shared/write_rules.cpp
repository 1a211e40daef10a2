/*
 * Turns facts already gathered into a way of writing and sorts Windows error codes, keeping no
 * state between calls.
 */
#include "platform/shared/write_rules.h"

namespace tianqi::platform {

WriteWay choose_write_way(const WriteFacts& facts) {
  if (!facts.exists) return facts.temporary_refused ? WriteWay::fail : WriteWay::temporary_file;
  // One failed condition is enough: a file with links = 2 is written in place.
  const bool replaceable = facts.regular && facts.links <= 1 && facts.may_remove &&
                           !facts.temporary_refused && !facts.owner_refused;
  return replaceable ? WriteWay::temporary_file : WriteWay::in_place;
}

bool is_held_by_another_program(unsigned long windows_error) {
  return windows_error == kWindowsSharingViolation || windows_error == kWindowsLockViolation;
}

}  // namespace tianqi::platform
