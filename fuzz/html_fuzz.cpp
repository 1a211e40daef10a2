// Page bytes through the whole document layer the way a run takes them:
// decoding, parsing, the day entries and their six look-ups. Besides crashes
// and sanitizer reports it checks the tree's shape and that the two selector
// searches agree, so that a wrong answer is a finding too.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/chain.h"
#include "forecast/forecast_extraction.h"
#include "fuzz_check.h"
#include "html/document.h"
#include "html/scoped_search.h"
#include "html/selector.h"
#include "html/text.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace {

using tianqi::html::Document;
using tianqi::html::ElementRef;
using tianqi::html::Selector;

// Every element inside its parent's subtree, subtrees nested, text nodes
// non-empty leaves.
void check_shape(const Document& doc) {
  const auto& nodes = doc.nodes();
  REQUIRE(!nodes.empty() && nodes[0].end == nodes.size());
  for (std::uint32_t i = 1; i < nodes.size(); ++i) {
    const Document::Node& node = nodes[i];
    if (doc.is_text(i)) {
      REQUIRE(node.end == i + 1 && node.size > 0 && doc.text_of(i).size() == node.size);
      continue;
    }
    REQUIRE(node.parent < i && !doc.is_text(node.parent));
    REQUIRE(node.end > i && node.end <= nodes[node.parent].end);
  }
}

void check_text(const std::string& text) {
  REQUIRE(tianqi::white_space::trim(text, tianqi::white_space::Set::unicode).size() == text.size());
}

constexpr std::size_t kParts = std::size(tianqi::entry_parts);

struct Selectors {
  Selector days = Selector::parse(tianqi::day_entry_selector);
  std::vector<Selector> parts;

  Selectors() {
    for (const tianqi::EntryPart& part : tianqi::entry_parts) {
      parts.push_back(Selector::parse(part.selector));
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Selectors selectors;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = tianqi::encoding::decode_document(std::string(bytes));
  REQUIRE(tianqi::is_valid_utf8(text));

  const Document doc = Document::parse(text);
  check_shape(doc);

  // Every match of each field in the whole document, to check select_first against.
  std::vector<ElementRef> everywhere[kParts];
  for (std::size_t f = 0; f < kParts; ++f) everywhere[f] = select_all(doc, selectors.parts[f]);
  // The one-pass look-ups the extraction uses must answer as the walks do.
  std::vector<tianqi::html::MatchIndex> indexes;
  for (std::size_t f = 0; f < kParts; ++f) indexes.emplace_back(doc, selectors.parts[f]);
  const tianqi::html::TextIndex texts(doc);
  // And so must the search the extraction asks, whichever way it goes.
  const std::vector<ElementRef> days = select_all(doc, selectors.days);
  const tianqi::html::ScopedSearch search(doc, selectors.parts, days);

  for (const ElementRef day : days) {
    REQUIRE(day.name() == "li" && day.parent() && day.parent()->name() == "ul");
    const std::uint32_t end = doc.nodes()[day.index()].end;
    for (std::size_t f = 0; f < kParts; ++f) {
      const std::optional<ElementRef> found = select_first(day, selectors.parts[f]);
      // It must be the first match of the whole document inside the entry.
      const auto after = std::upper_bound(
          everywhere[f].begin(), everywhere[f].end(), day.index(),
          [](std::uint32_t index, const ElementRef& e) { return index < e.index(); });
      const bool inside = after != everywhere[f].end() && after->index() < end;
      REQUIRE(inside ? found == *after : !found);
      REQUIRE(indexes[f].first_descendant(day) == found);
      REQUIRE(search.first_match(f, day) == found);
      if (!found) continue;
      const std::string element_text = tianqi::html::element_text(*found);
      check_text(element_text);
      REQUIRE(texts.text_up_to(*found, SIZE_MAX) == element_text);
      REQUIRE(search.text_up_to(*found, SIZE_MAX) == element_text);
      const std::size_t characters = static_cast<std::size_t>(std::count_if(
          element_text.begin(), element_text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
      if (characters > 0) REQUIRE(!texts.text_up_to(*found, characters - 1));
      if (const auto title = found->attribute("title")) REQUIRE(title->size() <= text.size());
    }
  }
  check_text(tianqi::html::element_text(doc.root()));
  REQUIRE(texts.text_up_to(doc.root(), SIZE_MAX) == tianqi::html::element_text(doc.root()));
  return 0;
}
