#include "platform/encoding_detection.h"

#include <uchardet/uchardet.h>

#include <memory>

#include "encoding/labels.h"

namespace tianqi::platform {

std::optional<encoding::Encoding> detect_encoding(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const std::unique_ptr<uchardet, decltype(&uchardet_delete)> detector(uchardet_new(),
                                                                       uchardet_delete);
  if (!detector) return std::nullopt;
  if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) return std::nullopt;
  uchardet_data_end(detector.get());
  const char* name = uchardet_get_charset(detector.get());
  if (name == nullptr || *name == '\0') return std::nullopt;
  return encoding::encoding_for_detected_name(name);
}

}  // namespace tianqi::platform
