#pragma once

// Look-ups of a few selectors under many scopes of one document (the day
// entries of a page), and the text of what they find, at a cost that stays
// linear in the page however the scopes nest.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "html/document.h"
#include "html/selector.h"
#include "html/text.h"

namespace tianqi::html {

// Answers as select_first and element_text_up_to do. Scopes side by side are
// searched by walking each one's subtree, which together is the page at
// most, and is far less on a page with a few scopes among much else. Scopes
// nested in one another would make those walks cover the deeper scopes again
// for each scope around them: when the walks would cost more than the page,
// each selector is matched once over the whole page and text is read through
// an index instead.
class ScopedSearch {
 public:
  // `scopes` are the elements the selectors will be asked under. The document
  // must outlive the search and stay where it is.
  ScopedSearch(const Document& document, std::vector<Selector> selectors,
               std::span<const ElementRef> scopes);

  // select_first(scope, selectors[selector]).
  std::optional<ElementRef> first_match(std::size_t selector, ElementRef scope) const;
  // element_text_up_to(element, max_characters).
  std::optional<std::string> text_up_to(ElementRef element, std::size_t max_characters) const;

  // The nodes looked at so far, building indexes included: the measure of
  // the work done, for tests to bound.
  std::size_t nodes_visited() const { return visited_; }

 private:
  struct Indexes {
    std::vector<MatchIndex> matches;  // one per selector
    TextIndex texts;
  };

  // The cost model of the walks: whether walking every scope (its ancestors,
  // to match the selectors' outer steps, and its subtree) would visit more
  // nodes than `budget`. Stops counting there, so the check itself stays
  // within the budget.
  static bool walks_exceed(std::span<const ElementRef> scopes, std::size_t budget,
                           std::size_t& visited);

  std::vector<Selector> selectors_;
  std::optional<Indexes> indexes_;  // only for scopes that nest
  mutable std::size_t visited_ = 0;
};

}  // namespace tianqi::html
