#pragma once

// What the errors of the extended-attribute calls mean for copying them.

#include <cerrno>

#include "platform/file_replace.h"

namespace tianqi::platform::posix {

inline AttributeAccess::Kind attribute_error_kind(unsigned long error) {
  using Kind = AttributeAccess::Kind;
  switch (static_cast<int>(error)) {
    case ENOTSUP:  // EOPNOTSUPP on Linux: a file system without them
      return Kind::unsupported;
    case EACCES:  // a file without read permission hides its user attributes
      return Kind::unreadable;
    case ENODATA:
      return Kind::gone;
    default:
      return Kind::other;
  }
}

}  // namespace tianqi::platform::posix
