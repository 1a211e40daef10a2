#include "platform/working_directory.h"

#include <filesystem>

#include "encoding/codec.h"
#include "platform/locale.h"

namespace tianqi::platform {

// File names are bytes; they read as text in the locale's codeset.
std::string current_directory() {
  const std::string bytes = std::filesystem::current_path().string();
  return encoding::decode_lossy(bytes, platform::config_codeset());
}

}  // namespace tianqi::platform
