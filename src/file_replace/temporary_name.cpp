/*
 * Builds and recognises the writer's file names from one shared set of prefix and suffixes, so
 * changing one of these constants leaves files from earlier runs unrecognised.
 */
#include "file_replace/temporary_name.h"

namespace tianqi::file_replace {
namespace {

constexpr std::string_view kPrefix = ".tianqi-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::string_view kCopySuffix = ".old";
constexpr std::uint64_t kNumbers = 1000000000000ULL;  // twelve digits

}  // namespace

std::string temporary_name(std::uint64_t random) {
  // The number is not padded: 1000000000042 leaves 42 and gives ".tianqi-42.tmp", so the name test
  // accepts one to twelve digits.
  return std::string(kPrefix) + std::to_string(random % kNumbers) + std::string(kSuffix);
}

bool is_temporary_name(std::string_view name) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  // Prefix and suffix cannot overlap, so a name that passed both tests has at least 12 characters
  // and the subtraction cannot wrap.
  const std::string_view digits =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (digits.empty() || digits.size() > 12) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_leftover_temporary(std::string_view name, std::chrono::seconds age) {
  return is_temporary_name(name) && age >= leftover_age;
}

namespace {

bool is_users_own_file(const FoundEntry& entry) {
  return entry.regular && entry.owned_by_user && entry.links == 1;
}

}  // namespace

bool is_own_leftover(const FoundEntry& entry) {
  return is_users_own_file(entry) && is_leftover_temporary(entry.name, entry.age);
}

std::string copy_name(std::string_view file_name) {
  return std::string(kPrefix) + std::string(file_name) + std::string(kCopySuffix);
}

// The strict comparison refuses ".tianqi-.old", which holds no file name.
bool is_copy_name(std::string_view name) {
  return name.size() > kPrefix.size() + kCopySuffix.size() && name.starts_with(kPrefix) &&
         name.ends_with(kCopySuffix);
}

}  // namespace tianqi::file_replace
