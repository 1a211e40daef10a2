#include "html/text.h"

#include <cstdint>

#include "white_space.h"

namespace tianqi::html {
namespace {

bool hides_text(std::string_view name) {
  return name == "script" || name == "style" || name == "template" || name == "rt" || name == "rp";
}

}  // namespace

std::string element_text(ElementRef element) {
  const Document& doc = element.document();
  const auto& nodes = doc.nodes();
  std::string text;
  if (hides_text(element.name())) return text;
  const std::uint32_t end = nodes[element.index()].end;
  for (std::uint32_t i = element.index() + 1; i < end;) {
    if (doc.is_text(i)) {
      text += white_space::trim(doc.text_of(i), white_space::Set::unicode);
      ++i;
    } else if (hides_text(doc.name(nodes[i].name))) {
      i = nodes[i].end;  // skip the whole subtree
    } else {
      ++i;
    }
  }
  return text;
}

}  // namespace tianqi::html
