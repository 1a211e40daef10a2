#pragma once

// CSS selectors limited to what the forecast page needs: type selectors
// ("li"), class selectors (".sky", ".t.clearfix"), the descendant combinator
// (white space) and the child combinator (">"). Anything else is rejected
// rather than half understood.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "html/document.h"

namespace tianqi::html {

class Selector {
 public:
  // Compiles `text`. Throws std::invalid_argument naming the problem for an
  // empty selector or any other construct ("#id", "[attr]", ":first-child",
  // "*", "+", "~", ",", escapes, a dangling ">").
  static Selector parse(std::string_view text);

  enum class Combinator { descendant, child };

  // One type-and-classes step, e.g. "ul.t.clearfix".
  struct Compound {
    std::string type;                  // lower-cased; empty when only classes are given
    std::vector<std::string> classes;  // all must be present
    Combinator combinator = Combinator::descendant;  // how it relates to the step before
  };

  const std::vector<Compound>& compounds() const { return compounds_; }

 private:
  std::vector<Compound> compounds_;  // left to right
};

// Every element of the document that matches, in document order.
std::vector<ElementRef> select_all(const Document& document, const Selector& selector);
std::vector<ElementRef> select_all(const Document& document, std::string_view selector);

// The first element in document order among the descendants of `scope`
// (`scope` itself excluded) that matches; the steps before the last one may
// match ancestors of `scope` too, as Element.querySelector does. nullopt when
// none matches.
std::optional<ElementRef> select_first(ElementRef scope, const Selector& selector);
std::optional<ElementRef> select_first(ElementRef scope, std::string_view selector);
// The same, adding the number of nodes it looks at to `visited`.
std::optional<ElementRef> select_first(ElementRef scope, const Selector& selector,
                                       std::size_t& visited);

// Every match of one selector in a document, found in one pass, so that the
// first match under any number of scopes costs a binary search each rather
// than a walk of each scope's subtree: nested scopes (entries inside
// entries) stay linear in the size of the page.
class MatchIndex {
 public:
  // The document must outlive the index and stay where it is.
  MatchIndex(const Document& document, const Selector& selector);

  // What select_first(scope, selector) returns.
  std::optional<ElementRef> first_descendant(ElementRef scope) const;

 private:
  const Document* document_;
  std::vector<std::uint32_t> matches_;  // node indices, ascending
};

}  // namespace tianqi::html
