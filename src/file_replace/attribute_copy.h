#pragma once

// Carrying a file's extended attributes over to the file that replaces it:
// which failures end the copy and which attributes are passed over. The
// system's calls are behind AttributeAccess; the rules are here.

#include <string>
#include <vector>

#include "platform/file_replace.h"

namespace tianqi::file_replace {

using platform::AttributeAccess;

// Whether the attribute belongs to the system (security., trusted.), which
// may refuse it to a plain user or give the new file its own.
bool is_system_attribute(const std::string& name);

// Copies every attribute it can; returns 0 or the error that ends the copy.
// Passed over: a file system without attributes, an attribute the user may
// not read or that went away, a system attribute the new file refuses.
unsigned long copy_attributes(AttributeAccess& access);

}  // namespace tianqi::file_replace
