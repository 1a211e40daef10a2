/*
 * Strips line ends, spaces and periods from the end in any order, then flattens the breaks left
 * inside and appends the code.
 */
#include "text/system_error_line.h"

namespace tianqi::text {

std::string system_error_line(std::string description, unsigned long code) {
  while (!description.empty() && (description.back() == '\n' || description.back() == '\r' ||
                                  description.back() == ' ' || description.back() == '.')) {
    description.pop_back();
  }
  // Each byte is replaced singly, so an inner CR LF becomes two spaces.
  for (char& c : description) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  const std::string error = "error " + std::to_string(code);
  return description.empty() ? error : description + " (" + error + ")";
}

}  // namespace tianqi::text
