#pragma once

// The text of an element as the forecast fields take it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "html/document.h"

namespace tianqi::html {

// The element's descendant text nodes in document order, each stripped of
// leading and trailing Unicode White_Space, empty ones dropped, joined with
// nothing. Text inside "script", "style", "template", "rt" and "rp" elements
// does not count, and neither does the text of such an element itself.
std::string element_text(ElementRef element);

// element_text(element) when it holds at most `max_characters` characters
// (code points); nullopt when it holds more, found without reading on. It
// walks the element's subtree: for the text of many elements that nest, a
// TextIndex costs less.
std::optional<std::string> element_text_up_to(ElementRef element, std::size_t max_characters);
// The same, adding the number of nodes it looks at to `visited`.
std::optional<std::string> element_text_up_to(ElementRef element, std::size_t max_characters,
                                              std::size_t& visited);

// The text of any number of elements of one document, each read only as far
// as a length: built in one pass over the document, it goes straight to the
// text nodes that count, so a query costs what its answer holds however
// deep the element's subtree and however many other elements share it.
class TextIndex {
 public:
  // The document must outlive the index and stay where it is.
  explicit TextIndex(const Document& document);

  // element_text(element) when it holds at most `max_characters` characters
  // (code points); nullopt when it holds more, found without reading on.
  std::optional<std::string> text_up_to(ElementRef element, std::size_t max_characters) const;

 private:
  // A text node that is not blank once trimmed; its trimmed part.
  struct Piece {
    std::uint32_t hidden_depth;  // elements that hide text among its ancestors
    std::uint32_t node;
    std::uint32_t skip;  // bytes trimmed off the front
    std::uint32_t size;
  };

  bool hides_text(std::uint32_t index) const;

  const Document* document_;
  std::vector<std::uint32_t> hiding_name_ids_;
  // Per node, the elements that hide text among its ancestors: a text node
  // counts for an element when both numbers agree, since then no hiding
  // element stands between them.
  std::vector<std::uint32_t> hidden_depth_;
  std::vector<Piece> pieces_;  // by hidden depth, then in document order
};

}  // namespace tianqi::html
