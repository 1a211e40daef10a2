/*
 * The constructor decides once, from the estimated cost of walking the scopes, whether to build
 * indexes_; both look-ups then branch on whether it is set. Either path adds to visited_, mutable
 * so const look-ups can count.
 */
#include "html/scoped_search.h"

#include <cstdint>
#include <utility>

namespace tianqi::html {

ScopedSearch::ScopedSearch(const Document& document, std::vector<Selector> selectors,
                           std::span<const ElementRef> scopes)
    : selectors_(std::move(selectors)) {
  const std::size_t page = document.nodes().size();
  if (!walks_exceed(scopes, page, visited_)) return;
  std::vector<MatchIndex> matches;
  matches.reserve(selectors_.size());
  for (const Selector& selector : selectors_) {
    // Built in the order of selectors_, so a selector number means the same on both paths.
    matches.emplace_back(document, selector);
    visited_ += page;
  }
  indexes_.emplace(Indexes{std::move(matches), TextIndex(document)});
  visited_ += page;
}

bool ScopedSearch::walks_exceed(std::span<const ElementRef> scopes, std::size_t budget,
                                std::size_t& visited) {
  std::size_t visits = 0;
  for (const ElementRef scope : scopes) {
    const auto& nodes = scope.document().nodes();
    // With 10 nodes, scope 1 ending at 10 costs 9 + 1 = 10, within budget; its child 2, also
    // ending at 10, makes 18.
    visits += nodes[scope.index()].end - scope.index();
    ++visited;
    // Node 0 is left out, as in select_first's ancestor chain.
    for (std::uint32_t i = scope.index(); i != 0 && visits <= budget; i = nodes[i].parent) {
      ++visits;
      ++visited;
    }
    if (visits > budget) return true;
  }
  return false;
}

std::optional<ElementRef> ScopedSearch::first_match(std::size_t selector, ElementRef scope) const {
  if (indexes_) {
    // Counts as one visit, though first_descendant does a binary search.
    ++visited_;
    return indexes_->matches[selector].first_descendant(scope);
  }
  return select_first(scope, selectors_[selector], visited_);
}

std::optional<std::string> ScopedSearch::text_up_to(ElementRef element,
                                                    std::size_t max_characters) const {
  if (indexes_) {
    ++visited_;
    return indexes_->texts.text_up_to(element, max_characters);
  }
  return element_text_up_to(element, max_characters, visited_);
}

}  // namespace tianqi::html
