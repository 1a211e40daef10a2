/*
 * Gives the process's current directory, throwing if it cannot be read.
 */
#include "platform/working_directory.h"

#include <filesystem>

namespace tianqi::platform {

DirectoryName current_directory() { return {std::filesystem::current_path().string(), false}; }

}  // namespace tianqi::platform
