#include "html/document.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "html/tokenizer.h"
#include "text/ascii.h"

namespace tianqi::html {
namespace {

// Elements that never have content. The legacy ones are the ones old pages
// still write without an end tag.
constexpr std::string_view kVoidElements[] = {
    "area",  "base",     "basefont", "bgsound", "br",     "col",     "command", "embed",
    "frame", "hr",       "image",    "img",     "input",  "isindex", "keygen",  "link",
    "meta",  "menuitem", "nextid",   "param",   "source", "spacer",  "track",   "wbr"};

bool is_void_element(std::string_view name) {
  return std::find(std::begin(kVoidElements), std::end(kVoidElements), name) !=
         std::end(kVoidElements);
}

std::uint64_t hash_name(std::string_view name) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  std::uint64_t h = name.size() * kMultiplier;
  std::size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, name.data() + i, 8);
    h = (h ^ word) * kMultiplier;
    h ^= h >> 29;
  }
  std::uint64_t tail = 0;
  for (; i < name.size(); ++i) tail = (tail << 8) | static_cast<unsigned char>(name[i]);
  h = (h ^ tail) * kMultiplier;
  return h ^ (h >> 32);
}

// Slot of `name` in the table, or of the empty slot where it would go.
std::size_t probe(const std::vector<std::uint32_t>& slots, const std::vector<std::string>& names,
                  std::string_view name) {
  const std::size_t mask = slots.size() - 1;
  std::size_t i = hash_name(name) & mask;
  while (slots[i] != 0 && names[slots[i] - 1] != name) i = (i + 1) & mask;
  return i;
}

}  // namespace

std::optional<std::uint32_t> Document::find_name_id(std::string_view name) const {
  if (name_slots_.empty()) return std::nullopt;
  const std::uint32_t slot = name_slots_[probe(name_slots_, names_, name)];
  if (slot == 0) return std::nullopt;
  return slot - 1;
}

// Reads the tokens and grows the document; a short loop over the tokenizer.
class TreeBuilder {
 public:
  explicit TreeBuilder(Document& document) : doc_(document) {}

  void build() {
    const std::string_view html = doc_.source_;
    // 32-bit offsets span the source and then the store, which decoding can
    // grow to 6/5 of the source.
    if (html.size() >= (std::size_t{1} << 30)) {
      throw std::length_error("HTML document too large to parse (1 GiB or more)");
    }
    source_ = html;
    // Typical pages hold a node per 17-20 bytes and an attribute per 30;
    // reserving (untouched memory costs nothing) saves copying while growing.
    doc_.nodes_.reserve(html.size() / 16 + 16);
    doc_.attributes_.reserve(html.size() / 24 + 16);
    doc_.name_slots_.assign(64, 0);
    intern("");  // the root's name, kRootNameId
    open_count_[Document::kRootNameId] = 1;
    doc_.nodes_.push_back({{0}, 0, Document::kRootNameId, 0});
    open_.push_back(0);

    Tokenizer tokenizer(html);
    Token token;
    while (tokenizer.next(token)) {
      switch (token.kind) {
        case Token::Kind::text:
          add_text(token.text);
          break;
        case Token::Kind::start_tag:
          open_element(token);
          break;
        case Token::Kind::end_tag:
          close_element(token.name);
          break;
        case Token::Kind::comment:
          text_can_grow_ = false;  // a comment node separates the text around it
          break;
      }
    }
    while (!open_.empty()) pop();
  }

 private:
  std::uint32_t node_count() const { return static_cast<std::uint32_t>(doc_.nodes_.size()); }

  // Names are few and short, and repeat on every tag: a small cache keyed by
  // their bytes answers most look-ups without hashing or comparing strings.
  struct CachedName {
    std::uint64_t word = 0;
    std::size_t size = SIZE_MAX;
    std::uint32_t id = 0;
  };

  static std::uint64_t pack(std::string_view name) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
      word |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
    }
    return word;
  }

  CachedName* cache_entry(std::string_view name, std::uint64_t& word) {
    if (name.size() > 8) return nullptr;
    word = pack(name);
    return &name_cache_[((word ^ name.size()) * 0x9E3779B97F4A7C15u) >> 58];
  }

  std::uint32_t intern(std::string_view name) {
    std::uint64_t word = 0;
    CachedName* cached = cache_entry(name, word);
    if (cached != nullptr && cached->size == name.size() && cached->word == word) return cached->id;
    const std::uint32_t id = intern_uncached(name);
    if (cached != nullptr) *cached = {word, name.size(), id};
    return id;
  }

  std::optional<std::uint32_t> find_name(std::string_view name) {
    std::uint64_t word = 0;
    CachedName* cached = cache_entry(name, word);
    if (cached != nullptr && cached->size == name.size() && cached->word == word) return cached->id;
    const std::optional<std::uint32_t> id = doc_.find_name_id(name);
    if (cached != nullptr && id) *cached = {word, name.size(), *id};
    return id;
  }

  std::uint32_t intern_uncached(std::string_view name) {
    std::size_t slot = probe(doc_.name_slots_, doc_.names_, name);
    if (doc_.name_slots_[slot] != 0) return doc_.name_slots_[slot] - 1;
    const auto id = static_cast<std::uint32_t>(doc_.names_.size());
    doc_.names_.emplace_back(name);
    void_.push_back(is_void_element(name));
    open_count_.push_back(0);
    doc_.name_slots_[slot] = id + 1;
    if (doc_.names_.size() * 2 > doc_.name_slots_.size()) {
      std::vector<std::uint32_t> grown(doc_.name_slots_.size() * 2, 0);
      for (std::uint32_t i = 0; i < doc_.names_.size(); ++i) {
        grown[probe(grown, doc_.names_, doc_.names_[i])] = i + 1;
      }
      doc_.name_slots_ = std::move(grown);
    }
    return id;
  }

  std::uint32_t store(std::string_view s) {
    const auto at = static_cast<std::uint32_t>(source_.size() + doc_.store_.size());
    doc_.store_.append(s);
    return at;
  }

  // The offset of a token's text: where it stands in the source, unless the
  // tokenizer had to rewrite it (references decoded), which goes to the store.
  std::uint32_t offset_of(std::string_view s) {
    const auto at = reinterpret_cast<std::uintptr_t>(s.data());
    const auto source = reinterpret_cast<std::uintptr_t>(source_.data());
    if (at >= source && at - source <= source_.size() &&
        s.size() <= source_.size() - (at - source)) {
      return static_cast<std::uint32_t>(at - source);
    }
    return store(s);
  }

  // Text right after text in the same element (an ignored end tag between
  // them, say) joins it, as in the DOM. Something else always stands between
  // the two in the source, so the joined text goes to the store; nothing
  // else is stored in between, so it stays at the store's end.
  void add_text(std::string_view text) {
    Document::Node& last = doc_.nodes_.back();
    if (text_can_grow_ && last.name_id == Document::kTextNameId && text_parent_ == open_.back()) {
      if (last.begin < source_.size()) last.begin = store(source_.substr(last.begin, last.size));
      doc_.store_.append(text);
      last.size += static_cast<std::uint32_t>(text.size());
      return;
    }
    // Blank text between tags (a third of a typical page's nodes) trims to
    // nothing in element text, so it gets no node; the tree stays smaller.
    if (std::all_of(text.begin(), text.end(), ascii::is_space)) return;
    const std::uint32_t index = node_count();
    Document::Node node;
    node.size = static_cast<std::uint32_t>(text.size());
    node.end = index + 1;
    node.name_id = Document::kTextNameId;
    node.begin = offset_of(text);
    doc_.nodes_.push_back(node);
    text_parent_ = open_.back();
    text_can_grow_ = true;
  }

  void open_element(const Token& token) {
    const std::uint32_t index = node_count();
    const std::uint32_t name = intern(token.name);
    const auto first_attribute = static_cast<std::uint32_t>(doc_.attributes_.size());
    for (const TokenAttribute& a : token.attributes) {
      doc_.attributes_.push_back(
          {intern(a.name), offset_of(a.value), static_cast<std::uint32_t>(a.value.size())});
    }
    doc_.nodes_.push_back({{open_.back()}, index + 1, name, first_attribute});
    if (!void_[name] && !token.self_closing) {
      open_.push_back(index);
      ++open_count_[name];
    }
  }

  // Counting the open elements of each name keeps a stray end tag from
  // searching the whole stack of a deeply nested page.
  void close_element(std::string_view name) {
    const std::optional<std::uint32_t> id = find_name(name);
    if (!id || *id == Document::kRootNameId || open_count_[*id] == 0) return;
    for (;;) {
      const std::uint32_t closed = doc_.nodes_[open_.back()].name_id;
      pop();
      if (closed == *id) return;
    }
  }

  void pop() {
    Document::Node& node = doc_.nodes_[open_.back()];
    node.end = node_count();
    --open_count_[node.name_id];
    open_.pop_back();
  }

  Document& doc_;
  std::string_view source_;
  std::vector<std::uint32_t> open_;        // indices of the open elements, root first
  std::vector<std::uint32_t> open_count_;  // per name id
  std::vector<bool> void_;                 // per name id
  std::array<CachedName, 64> name_cache_;
  std::uint32_t text_parent_ = 0;  // of the last text node
  bool text_can_grow_ = false;
};

Document Document::parse(std::string html) {
  Document document;
  document.source_ = std::move(html);
  TreeBuilder(document).build();
  return document;
}

std::string Document::outline() const {
  std::string out;
  std::vector<std::uint32_t> open;  // elements whose end tag is still to write
  auto close_until = [&](std::uint32_t index) {
    while (!open.empty() && nodes_[open.back()].end <= index) {
      out += "</";
      out += names_[nodes_[open.back()].name_id];
      out += '>';
      open.pop_back();
    }
  };
  for (std::uint32_t i = 1; i < nodes_.size(); ++i) {
    close_until(i);
    if (is_text(i)) {
      out += '"';
      out += text_of(i);
      out += '"';
      continue;
    }
    out += '<';
    out += names_[nodes_[i].name_id];
    for (const Attribute& a : attributes_of(i)) {
      out += ' ';
      out += names_[a.name_id];
      out += "=\"";
      out += value_of(a);
      out += '"';
    }
    out += '>';
    open.push_back(i);
  }
  close_until(static_cast<std::uint32_t>(nodes_.size()));
  return out;
}

std::string_view ElementRef::name() const {
  return document_->name_of(document_->nodes()[index_].name_id);
}

std::optional<std::string_view> ElementRef::attribute(std::string_view name) const {
  for (const Document::Attribute& a : document_->attributes_of(index_)) {
    const std::string_view candidate = document_->name_of(a.name_id);
    if (candidate.size() == name.size() &&
        std::equal(candidate.begin(), candidate.end(), name.begin(),
                   [](char x, char y) { return x == ascii::to_lower(y); })) {
      return document_->value_of(a);
    }
  }
  return std::nullopt;
}

std::optional<ElementRef> ElementRef::parent() const {
  if (index_ == 0) return std::nullopt;
  return ElementRef(*document_, document_->nodes()[index_].parent);
}

std::vector<ElementRef> ElementRef::children() const {
  std::vector<ElementRef> children;
  const auto& nodes = document_->nodes();
  for (std::uint32_t i = index_ + 1; i < nodes[index_].end; i = nodes[i].end) {
    if (!document_->is_text(i)) children.emplace_back(*document_, i);
  }
  return children;
}

}  // namespace tianqi::html
