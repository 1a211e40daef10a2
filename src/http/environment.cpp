/*
 * Copies an environment variable's value; one set to nothing gives "", not nullopt.
 */
#include "http/environment.h"

#include <cstdlib>

namespace tianqi::http {

std::optional<std::string> process_environment(const char* name) {
  if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}

}  // namespace tianqi::http
