/*
 * Gathers an element's text in two ways: a walk over its subtree, and an index for many queries on
 * one document. Both treat a subtree as the run of node indices from the element up to its `end`.
 * The walk jumps over hiding elements as it meets them. The index instead records, for each text
 * node, how many hiding ancestors it has, and sorts by that number, so that a query reads one
 * unbroken run of pieces. Both use kHidingNames and the same trimming, which keeps their answers
 * equal.
 */
#include "html/text.h"

#include <algorithm>
#include <cstdint>

#include "text/utf8.h"
#include "text/white_space.h"

namespace tianqi::html {
namespace {

constexpr std::string_view kHidingNames[] = {"script", "style", "template", "rt", "rp"};

bool hides_text(std::string_view name) {
  return std::find(std::begin(kHidingNames), std::end(kHidingNames), name) !=
         std::end(kHidingNames);
}

}  // namespace

// No character count can exceed SIZE_MAX, so the result always holds a value.
std::string element_text(ElementRef element) { return *element_text_up_to(element, SIZE_MAX); }

std::optional<std::string> element_text_up_to(ElementRef element, std::size_t max_characters) {
  std::size_t visited = 0;
  return element_text_up_to(element, max_characters, visited);
}

std::optional<std::string> element_text_up_to(ElementRef element, std::size_t max_characters,
                                              std::size_t& visited) {
  const Document& doc = element.document();
  const auto& nodes = doc.nodes();
  std::string text;
  if (hides_text(element.name())) return text;
  std::size_t characters = 0;
  const std::uint32_t end = nodes[element.index()].end;
  for (std::uint32_t i = element.index() + 1; i < end;) {
    ++visited;
    if (doc.is_text(i)) {
      const std::string_view part = white_space::trim(doc.text_of(i), white_space::Set::unicode);
      for (const char c : part) {
        // Only the first byte of a character counts: "3级" is four bytes but two characters, so it
        // passes a limit of 2.
        if (starts_utf8_character(c) && ++characters > max_characters) return std::nullopt;
      }
      text += part;
      ++i;
    } else if (hides_text(doc.name_of(nodes[i].name_id))) {
      i = nodes[i].end;  // skip the whole subtree
    } else {
      ++i;
    }
  }
  return text;
}

TextIndex::TextIndex(const Document& document) : document_(&document) {
  for (std::string_view name : kHidingNames) {
    // A name the document never uses has no id and can be left out.
    if (const auto id = document.find_name_id(name)) hiding_name_ids_.push_back(*id);
  }
  const auto& nodes = document.nodes();
  hidden_depth_.assign(nodes.size(), 0);
  std::vector<std::uint32_t> open = {0};  // the open elements, root first
  bool sorted = true;
  for (std::uint32_t i = 1; i < nodes.size(); ++i) {
    while (nodes[open.back()].end <= i) open.pop_back();
    const std::uint32_t parent = open.back();
    // A hiding element raises the depth of what lies under it, not its own: a "script" at depth 0
    // gives its text depth 1.
    const std::uint32_t depth = hidden_depth_[parent] + (hides_text(parent) ? 1 : 0);
    hidden_depth_[i] = depth;
    if (!document.is_text(i)) {
      open.push_back(i);
      continue;
    }
    const std::string_view text = document.text_of(i);
    const std::string_view trimmed = white_space::trim(text, white_space::Set::unicode);
    if (trimmed.empty()) continue;
    if (!pieces_.empty() && pieces_.back().hidden_depth > depth) sorted = false;
    pieces_.push_back({depth, i, static_cast<std::uint32_t>(trimmed.data() - text.data()),
                       static_cast<std::uint32_t>(trimmed.size())});
  }
  // Text inside hiding elements is rare: most pages need no sorting.
  if (!sorted) {
    // Stability keeps document order within a depth, which the binary search in text_up_to relies
    // on.
    std::stable_sort(pieces_.begin(), pieces_.end(), [](const Piece& a, const Piece& b) {
      return a.hidden_depth < b.hidden_depth;
    });
  }
}

bool TextIndex::hides_text(std::uint32_t index) const {
  const std::uint32_t name_id = document_->nodes()[index].name_id;
  return std::find(hiding_name_ids_.begin(), hiding_name_ids_.end(), name_id) !=
         hiding_name_ids_.end();
}

std::optional<std::string> TextIndex::text_up_to(ElementRef element,
                                                 std::size_t max_characters) const {
  std::string text;
  const std::uint32_t index = element.index();
  if (hides_text(index)) return text;
  const std::uint32_t depth = hidden_depth_[index];
  const std::uint32_t end = document_->nodes()[index].end;
  // For element 4 at depth 0 with `end` 9, this finds the first depth 0 piece at node 5 or later,
  // and the loop stops before node 9. Text under a hiding descendant has a greater depth, so it
  // lies outside the run.
  auto piece = std::lower_bound(
      pieces_.begin(), pieces_.end(), std::pair{depth, index + 1}, [](const Piece& p, auto key) {
        return p.hidden_depth != key.first ? p.hidden_depth < key.first : p.node < key.second;
      });
  std::size_t characters = 0;
  // Each piece holds at least one character, so at most max_characters + 1
  // pieces are read, and of each no more than the characters still allowed.
  for (; piece != pieces_.end() && piece->hidden_depth == depth && piece->node < end; ++piece) {
    const std::string_view part = document_->text_of(piece->node).substr(piece->skip, piece->size);
    for (const char c : part) {
      if (starts_utf8_character(c) && ++characters > max_characters) return std::nullopt;
    }
    text += part;
  }
  return text;
}

}  // namespace tianqi::html
