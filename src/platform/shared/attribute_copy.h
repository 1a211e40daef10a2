#pragma once

// Carrying a file's extended attributes over to the file that replaces it:
// which failures end the copy and which attributes are passed over. The
// system's calls are behind AttributeAccess; the rules are here.

#include <string>
#include <vector>

namespace tianqi::platform {

class AttributeAccess {
 public:
  // What a failed call means for the copy.
  enum class Kind {
    unsupported,  // the file system keeps no extended attributes
    unreadable,   // the user may not read this one
    gone,         // it went away since it was listed
    other,
  };
  virtual ~AttributeAccess() = default;
  // Each call returns 0 or the system's error code.
  virtual unsigned long list(std::vector<std::string>& names) = 0;  // of the old file
  virtual unsigned long read(const std::string& name, std::string& value) = 0;
  virtual unsigned long write(const std::string& name, const std::string& value) = 0;  // new file
  virtual Kind kind(unsigned long error) const = 0;
};

// Whether the attribute belongs to the system (security., trusted.), which
// may refuse it to a plain user or give the new file its own.
bool is_system_attribute(const std::string& name);

// Copies every attribute it can; returns 0 or the error that ends the copy.
// Passed over: a file system without attributes, an attribute the user may
// not read or that went away, a system attribute the new file refuses.
unsigned long copy_attributes(AttributeAccess& access);

}  // namespace tianqi::platform
