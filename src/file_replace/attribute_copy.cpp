/*
 * Copies extended attributes one by one through AttributeAccess, stopping at the first error that
 * its kind or the attribute's name does not excuse; attributes already written by then stay
 * written.
 */
#include "file_replace/attribute_copy.h"

namespace tianqi::file_replace {

bool is_system_attribute(const std::string& name) {
  return name.starts_with("security.") || name.starts_with("trusted.");
}

unsigned long copy_attributes(AttributeAccess& access) {
  using Kind = AttributeAccess::Kind;
  std::vector<std::string> names;
  if (const unsigned long error = access.list(names); error != 0) {
    return access.kind(error) == Kind::unsupported ? 0 : error;
  }
  std::string value;
  for (const std::string& name : names) {
    if (const unsigned long error = access.read(name, value); error != 0) {
      const Kind kind = access.kind(error);
      if (kind == Kind::unreadable || kind == Kind::gone) continue;
      return error;
    }
    if (const unsigned long error = access.write(name, value); error != 0) {
      // The name is looked at only after a refusal: system attributes are offered like the others,
      // and any write error on them is skipped.
      if (!is_system_attribute(name)) return error;
    }
  }
  return 0;
}

}  // namespace tianqi::file_replace
