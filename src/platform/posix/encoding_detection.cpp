/*
 * Feeds the bytes to a uchardet detector in one piece and returns the charset name it reports, or
 * an empty string where detection fails.
 */
#include "platform/encoding_detection.h"

#include <uchardet/uchardet.h>

#include <memory>

namespace tianqi::platform {

std::string detected_encoding_name(std::string_view bytes) {
  if (bytes.empty()) return "";
  const std::unique_ptr<uchardet, decltype(&uchardet_delete)> detector(uchardet_new(),
                                                                       uchardet_delete);
  if (!detector) return "";
  if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) return "";
  // Tells the detector no more bytes follow, so it can settle its result.
  uchardet_data_end(detector.get());
  const char* name = uchardet_get_charset(detector.get());
  return name == nullptr ? "" : name;
}

}  // namespace tianqi::platform
