#include "html/selector.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "text/ascii.h"

namespace tianqi::html {
namespace {

bool is_name_start(char c) {
  return ascii::is_alpha(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool is_name_char(char c) { return is_name_start(c) || c == '-' || (c >= '0' && c <= '9'); }

class SelectorParser {
 public:
  explicit SelectorParser(std::string_view text) : text_(text) {}

  std::vector<Selector::Compound> parse() {
    std::vector<Selector::Compound> compounds;
    skip_space();
    if (at_end()) fail("it is empty");
    Selector::Combinator combinator = Selector::Combinator::descendant;
    for (;;) {
      compounds.push_back(compound());
      compounds.back().combinator = combinator;
      const bool spaced = skip_space();
      if (at_end()) break;
      if (text_[pos_] == '>') {
        ++pos_;
        skip_space();
        if (at_end()) fail("\">\" has nothing after it");
        combinator = Selector::Combinator::child;
      } else if (spaced) {
        combinator = Selector::Combinator::descendant;
      } else {
        unsupported();
      }
    }
    return compounds;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }

  bool skip_space() {
    const std::size_t begin = pos_;
    while (!at_end() && ascii::is_space(text_[pos_])) ++pos_;
    return pos_ != begin;
  }

  bool at_identifier() const {
    if (at_end()) return false;
    if (is_name_start(text_[pos_])) return true;
    return text_[pos_] == '-' && pos_ + 1 < text_.size() &&
           (is_name_start(text_[pos_ + 1]) || text_[pos_ + 1] == '-');
  }

  std::string identifier() {
    const std::size_t begin = pos_;
    while (!at_end() && is_name_char(text_[pos_])) ++pos_;
    if (!at_end() && text_[pos_] == '\\') fail("escapes are not supported");
    return std::string(text_.substr(begin, pos_ - begin));
  }

  Selector::Compound compound() {
    Selector::Compound compound;
    if (at_identifier()) {
      compound.type = identifier();
      for (char& c : compound.type) c = ascii::to_lower(c);
    }
    while (!at_end() && text_[pos_] == '.') {
      ++pos_;
      if (!at_identifier()) fail("\".\" must be followed by a class name");
      compound.classes.push_back(identifier());
    }
    if (compound.type.empty() && compound.classes.empty()) unsupported();
    return compound;
  }

  [[noreturn]] void unsupported() const {
    if (at_end()) fail("a selector step is missing");
    fail("\"" + std::string(1, text_[pos_]) + "\" at offset " + std::to_string(pos_) +
         " is not supported (only type and class selectors with \" \" and \">\")");
  }

  [[noreturn]] void fail(const std::string& why) const {
    throw std::invalid_argument("bad selector \"" + std::string(text_) + "\": " + why);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// The selector resolved against one document, evaluated from the root down:
// for every element, bit j of `matched` says that compounds 0..j match with
// the element in the place of compound j, and bit j of `below` that some
// ancestor-or-self is such an element. Each element's bits follow from its
// parent's, so a search costs one pass, however deep the tree.
class Matcher {
 public:
  Matcher(const Document& document, const Selector& selector)
      : doc_(document), words_((selector.compounds().size() + 63) / 64) {
    const std::optional<std::uint32_t> class_name = document.find_name_id("class");
    class_name_id_ = class_name.value_or(Document::kTextNameId);
    for (const Selector::Compound& c : selector.compounds()) {
      ResolvedCompound compound;
      compound.child = c.combinator == Selector::Combinator::child;
      if (!c.type.empty()) {
        const std::optional<std::uint32_t> type = document.find_name_id(c.type);
        if (!type) impossible_ = true;  // no element has that name
        compound.type_id = type.value_or(Document::kTextNameId);
      }
      if (!c.classes.empty() && !class_name) impossible_ = true;
      compound.classes.assign(c.classes.begin(), c.classes.end());
      compounds_.push_back(std::move(compound));
    }
  }

  bool impossible() const { return impossible_; }
  std::size_t state_size() const { return 2 * words_; }

  // Fills `state` (matched words, then below words) of element `index` from
  // its parent's; returns whether the whole selector matches the element.
  bool fill_state(std::uint32_t index, const std::uint64_t* parent, std::uint64_t* state) const {
    std::uint64_t* matched = state;
    std::uint64_t* below = state + words_;
    const std::uint64_t* parent_matched = parent;
    const std::uint64_t* parent_below = parent + words_;
    for (std::size_t w = 0; w < words_; ++w) matched[w] = 0;
    for (std::size_t j = 0; j < compounds_.size(); ++j) {
      if (j > 0) {
        const std::uint64_t* before = compounds_[j].child ? parent_matched : parent_below;
        if (!bit(before, j - 1)) continue;
      }
      if (matches(index, compounds_[j])) matched[j / 64] |= std::uint64_t{1} << (j % 64);
    }
    for (std::size_t w = 0; w < words_; ++w) below[w] = parent_below[w] | matched[w];
    return bit(matched, compounds_.size() - 1);
  }

 private:
  // A compound with its names turned into the document's name ids.
  struct ResolvedCompound {
    bool child = false;
    std::uint32_t type_id = Document::kRootNameId;  // kRootNameId: any element
    std::vector<std::string_view> classes;
  };

  static bool bit(const std::uint64_t* words, std::size_t j) {
    return (words[j / 64] >> (j % 64)) & 1;
  }

  bool matches(std::uint32_t index, const ResolvedCompound& compound) const {
    const Document::Node& node = doc_.nodes()[index];
    if (compound.type_id != Document::kRootNameId && node.name_id != compound.type_id) {
      return false;
    }
    if (compound.classes.empty()) return true;
    for (const Document::Attribute& a : doc_.attributes_of(index)) {
      if (a.name_id != class_name_id_) continue;
      const std::string_view value = doc_.value_of(a);
      for (std::string_view wanted : compound.classes) {
        if (!has_class(value, wanted)) return false;
      }
      return true;
    }
    return false;
  }

  // Class tokens are separated by HTML white space and compared exactly.
  static bool has_class(std::string_view value, std::string_view wanted) {
    std::size_t i = 0;
    while (i < value.size()) {
      while (i < value.size() && ascii::is_space(value[i])) ++i;
      const std::size_t begin = i;
      while (i < value.size() && !ascii::is_space(value[i])) ++i;
      if (value.substr(begin, i - begin) == wanted) return true;
    }
    return false;
  }

  const Document& doc_;
  std::size_t words_;
  std::vector<ResolvedCompound> compounds_;
  std::uint32_t class_name_id_ = Document::kTextNameId;
  bool impossible_ = false;
};

// Calls `found(index)` for every element that matches, in document order.
template <class Found>
void for_each_match(const Document& document, const Selector& selector, Found&& found) {
  const Matcher matcher(document, selector);
  if (matcher.impossible()) return;
  const auto& nodes = document.nodes();
  const std::size_t size = matcher.state_size();
  // States of the open ancestors only, root first: memory follows the depth,
  // not the size of the page.
  std::vector<std::uint32_t> open = {0};
  std::vector<std::uint64_t> states(size, 0);
  for (std::uint32_t i = 1; i < nodes.size(); ++i) {
    if (document.is_text(i)) continue;
    while (nodes[open.back()].end <= i) {
      open.pop_back();
      states.resize(states.size() - size);
    }
    const std::size_t parent = states.size() - size;
    states.resize(states.size() + size);
    if (matcher.fill_state(i, &states[parent], &states[parent + size])) found(i);
    open.push_back(i);
  }
}

}  // namespace

Selector Selector::parse(std::string_view text) {
  Selector selector;
  selector.compounds_ = SelectorParser(text).parse();
  return selector;
}

std::vector<ElementRef> select_all(const Document& document, const Selector& selector) {
  std::vector<ElementRef> found;
  for_each_match(document, selector, [&](std::uint32_t i) { found.emplace_back(document, i); });
  return found;
}

std::vector<ElementRef> select_all(const Document& document, std::string_view selector) {
  return select_all(document, Selector::parse(selector));
}

std::optional<ElementRef> select_first(ElementRef scope, const Selector& selector) {
  std::size_t visited = 0;
  return select_first(scope, selector, visited);
}

std::optional<ElementRef> select_first(ElementRef scope, const Selector& selector,
                                       std::size_t& visited) {
  const Document& document = scope.document();
  const Matcher matcher(document, selector);
  if (matcher.impossible()) return std::nullopt;
  const auto& nodes = document.nodes();
  const std::size_t size = matcher.state_size();

  // The state of the scope, from the root down through its ancestors.
  std::vector<std::uint32_t> chain;
  for (std::uint32_t i = scope.index(); i != 0; i = nodes[i].parent) chain.push_back(i);
  visited += chain.size();
  std::vector<std::uint64_t> parent(size, 0), state(size, 0);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    matcher.fill_state(*it, parent.data(), state.data());
    parent.swap(state);
  }

  // Then the descendants in order; slot k holds node scope + k.
  const std::uint32_t first = scope.index();
  std::vector<std::uint64_t> states(std::move(parent));
  for (std::uint32_t i = first + 1; i < nodes[first].end; ++i) {
    ++visited;
    states.resize(states.size() + size, 0);
    if (document.is_text(i)) continue;
    std::uint64_t* own = &states[(i - first) * size];
    if (matcher.fill_state(i, &states[(nodes[i].parent - first) * size], own)) {
      return ElementRef(document, i);
    }
  }
  return std::nullopt;
}

std::optional<ElementRef> select_first(ElementRef scope, std::string_view selector) {
  return select_first(scope, Selector::parse(selector));
}

MatchIndex::MatchIndex(const Document& document, const Selector& selector) : document_(&document) {
  for_each_match(document, selector, [&](std::uint32_t i) { matches_.push_back(i); });
}

std::optional<ElementRef> MatchIndex::first_descendant(ElementRef scope) const {
  // Matching does not depend on the scope, so the answer is the first match
  // after the scope's own node, if it lies inside the scope's subtree.
  const std::uint32_t end = document_->nodes()[scope.index()].end;
  const auto it = std::upper_bound(matches_.begin(), matches_.end(), scope.index());
  if (it == matches_.end() || *it >= end) return std::nullopt;
  return ElementRef(*document_, *it);
}

}  // namespace tianqi::html
