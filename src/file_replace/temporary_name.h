#pragma once

// The names of the writer's own files beside the file it writes: temporary
// files that replace it, and the copy of its old bytes kept while it is
// written in place (file_replace/journal.h says which copy is trusted);
// which temporary files a killed run left behind and are this user's own.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_replace.h"

namespace tianqi::file_replace {

// ".tianqi-" and up to twelve decimal digits of `random`, then ".tmp".
std::string temporary_name(std::uint64_t random);

// Whether `name` (a file name without folder) is one temporary_name() makes.
bool is_temporary_name(std::string_view name);

// A run writes its file in well under a minute; a temporary file this much
// older belongs to no run that is still going.
inline constexpr std::chrono::minutes leftover_age{10};

// Whether a directory entry is a temporary file a killed run left: one of
// our names, last modified at least leftover_age ago.
bool is_leftover_temporary(std::string_view name, std::chrono::seconds age);

using platform::FoundEntry;

// Whether the clean-up removes the entry: a leftover temporary file that is
// surely this user's own, a regular file of one name. In a folder others may
// write to, a file of another user's, or one with a second name elsewhere,
// stays, whatever it is called.
bool is_own_leftover(const FoundEntry& entry);

// The copy of `file_name`'s old bytes: ".tianqi-", the name, ".old". One
// name per file, so that the next run finds what a stopped one left.
std::string copy_name(std::string_view file_name);

// The lock file that a writer holds on Windows while it writes the folder's
// file; nobody else may open it, and it goes when it is closed.
inline constexpr char lock_file_name[] = ".tianqi.lock";

// Whether `name` is a copy_name() of some file.
bool is_copy_name(std::string_view name);

}  // namespace tianqi::file_replace
