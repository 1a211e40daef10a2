#include "encoding/chain.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "encoding/byte_order_mark.h"
#include "encoding/codec.h"
#include "encoding/encodings.h"
#include "encoding/labels.h"
#include "encoding/prescan.h"
#include "platform/encoding_detection.h"
#include "text/utf8.h"

namespace tianqi::encoding {
namespace {

std::size_t count_replacements(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = text.find(kReplacementCharacter); pos != std::string_view::npos;
       pos = text.find(kReplacementCharacter, pos + kReplacementCharacter.size())) {
    ++count;
  }
  return count;
}

// No candidate decodes cleanly: the one that needs the fewest replacement
// characters, the first of equals.
std::string fewest_replacements(std::string_view body, const std::vector<Encoding>& candidates) {
  std::string text;
  std::size_t fewest = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::string candidate = decode_lossy(body, candidates[i]);
    const std::size_t replacements = count_replacements(candidate);
    if (i == 0 || replacements < fewest) {
      text = std::move(candidate);
      fewest = replacements;
    }
  }
  return text;
}

}  // namespace

std::string decode_document(std::string bytes) {
  std::string_view body = bytes;
  std::vector<Encoding> tried;
  // The body as it stands is the text: past its byte-order mark, valid UTF-8 and read as UTF-8.
  bool body_as_is = false;
  std::optional<std::string> found;
  const auto decided = [&] { return found || body_as_is; };
  const auto attempt = [&](std::optional<Encoding> encoding) {
    if (decided() || !encoding || std::find(tried.begin(), tried.end(), *encoding) != tried.end()) {
      return;
    }
    if (*encoding == Encoding::utf_8) {
      body_as_is = is_valid_utf8(body);
    } else {
      try {
        if (auto text = decode_strict(body, *encoding)) found = std::move(*text);
      } catch (const UnsupportedEncoding&) {
        return;  // a candidate this system cannot decode
      }
    }
    tried.push_back(*encoding);
  };

  const auto bom = byte_order_mark(bytes);
  if (bom) {
    body.remove_prefix(bom->bytes.size());
    attempt(bom->encoding);
  }
  if (!decided()) {
    const auto label = declared_charset(body);
    attempt(label ? declared_encoding(*label) : std::nullopt);
  }
  if (!decided()) attempt(encoding_for_detected_name(platform::detected_encoding_name(body)));
  attempt(Encoding::utf_8);
  // The body as it stands has no BOM left to remove: past a BOM of its own, or without one,
  // since UTF-8 bytes that start with one would have been taken for one.
  if (body_as_is) {
    bytes.erase(0, bytes.size() - body.size());  // the byte-order mark, if any
    return bytes;
  }
  const std::size_t lossy_candidates = tried.size();
  attempt(Encoding::windows_1252);

  // windows-1252 as a last resort is left out: failing on only five byte values, it would
  // often need the fewest replacements while turning a damaged GBK page into Latin letters.
  tried.resize(lossy_candidates);
  std::string text = found ? std::move(*found) : fewest_replacements(body, tried);
  // A BOM in an encoding it does not name, such as GB18030's, decodes to U+FEFF.
  if (!bom && text.starts_with(kUtf8ByteOrderMark)) text.erase(0, kUtf8ByteOrderMark.size());
  return text;
}

}  // namespace tianqi::encoding
