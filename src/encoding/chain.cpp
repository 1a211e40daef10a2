#include "encoding/chain.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "encoding/byte_order_mark.h"
#include "encoding/codec.h"
#include "encoding/encodings.h"
#include "encoding/prescan.h"
#include "platform/encoding_detection.h"
#include "utf8.h"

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

// The body past its byte-order mark (if any), valid UTF-8 and read as UTF-8:
// the text as it stands, which a body the caller owns becomes without a copy.
struct BodyAsIs {
  std::string_view text;
};

// A page's text: its body as it stands, or a decoded copy.
using PageText = std::variant<BodyAsIs, std::string>;

PageText find_page_text(std::string_view bytes) {
  std::string_view body = bytes;
  std::vector<Encoding> tried;
  std::optional<PageText> found;
  const auto attempt = [&](std::optional<Encoding> encoding) {
    if (found || !encoding || std::find(tried.begin(), tried.end(), *encoding) != tried.end()) {
      return;
    }
    if (*encoding == Encoding::utf_8) {
      if (is_valid_utf8(body)) found = BodyAsIs{body};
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
  if (!found) {
    const auto label = declared_charset(body);
    attempt(label ? declared_encoding(*label) : std::nullopt);
  }
  if (!found) attempt(detect_encoding(body));
  attempt(Encoding::utf_8);
  // The body as it stands has no BOM left to remove: past a BOM of its own, or without one,
  // since UTF-8 bytes that start with one would have been taken for one.
  if (found && std::holds_alternative<BodyAsIs>(*found)) return std::move(*found);
  const std::size_t lossy_candidates = tried.size();
  attempt(Encoding::windows_1252);

  std::string text;
  if (found) {
    text = std::get<std::string>(std::move(*found));
  } else {
    // windows-1252 as a last resort is left out: failing on only five byte values, it would
    // often need the fewest replacements while turning a damaged GBK page into Latin letters.
    std::size_t fewest = 0;
    for (std::size_t i = 0; i < lossy_candidates; ++i) {
      std::string candidate = decode_lossy(body, tried[i]);
      const std::size_t replacements = count_replacements(candidate);
      if (i == 0 || replacements < fewest) {
        text = std::move(candidate);
        fewest = replacements;
      }
    }
  }
  // A BOM in an encoding it does not name, such as GB18030's, decodes to U+FEFF.
  if (!bom && text.starts_with(kUtf8ByteOrderMark)) text.erase(0, kUtf8ByteOrderMark.size());
  return text;
}

}  // namespace

std::string decode_document(std::string_view bytes) {
  PageText text = find_page_text(bytes);
  if (const auto* body = std::get_if<BodyAsIs>(&text)) return std::string(body->text);
  return std::get<std::string>(std::move(text));
}

std::string decode_document(std::string&& bytes) {
  PageText text = find_page_text(bytes);
  if (const auto* body = std::get_if<BodyAsIs>(&text)) {
    bytes.erase(0, bytes.size() - body->text.size());  // the byte-order mark, if any
    return std::move(bytes);
  }
  return std::get<std::string>(std::move(text));
}

}  // namespace tianqi::encoding
