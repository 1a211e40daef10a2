#pragma once

// The names of the writer's temporary files, beside the file they replace,
// and which of them a killed run left behind.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tianqi {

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

}  // namespace tianqi
