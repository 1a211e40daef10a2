#pragma once

// An HTML document as a tree built the way the mark-up is written: a start
// tag opens an element inside the open one, an end tag closes the nearest
// open element of its name and everything opened inside it, and nothing else
// is implied (no element is inserted, moved or closed by the HTML5 rules).
// Void elements (br, img, meta, ...) and tags written with "/>" are closed at
// once; an end tag with no open element of its name is ignored. Tags, text,
// comments and character references are read as tokenizer.h describes.
//
// The tree is flat: nodes sit in one vector in document order, so the
// descendants of a node are the nodes that follow it up to its `end`. Text
// made only of HTML white space that does not continue other text gets no
// node: trimmed, it would be empty anyway.
//
// The document keeps the text it was built from: text and attribute values
// written without character references (nearly all of them) are slices of
// it, so a large page costs little more memory than the text itself. Only
// decoded and joined text is copied, into a store of its own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tianqi::html {

class Document;

// A handle to an element (or to the document root) of a Document. Cheap to
// copy; valid while the Document lives at the same address.
class ElementRef {
 public:
  ElementRef(const Document& document, std::uint32_t index) : document_(&document), index_(index) {}

  // Lower-cased tag name; empty for the document root.
  std::string_view name() const;
  // The value of the attribute `name` (matched ignoring ASCII case) as
  // written, references decoded and nothing trimmed; nullopt when absent.
  std::optional<std::string_view> attribute(std::string_view name) const;
  // The enclosing element (the root for top-level elements); nullopt for the root.
  std::optional<ElementRef> parent() const;
  // The child elements in document order (text is not included).
  std::vector<ElementRef> children() const;

  const Document& document() const { return *document_; }
  std::uint32_t index() const { return index_; }
  bool operator==(const ElementRef& other) const = default;

 private:
  const Document* document_;
  std::uint32_t index_;
};

class Document {
 public:
  // Builds the tree of `html` (UTF-8 text), which the document keeps. Never
  // fails on bad mark-up; throws std::length_error only for text of 1 GiB or
  // more, which the flat 32-bit layout cannot index.
  static Document parse(std::string html);

  // The root node, holding the top-level elements and text.
  ElementRef root() const { return ElementRef(*this, 0); }

  // The whole tree in a compact form for tests and debugging: elements as
  // <name a="v">...</name>, text nodes in double quotes, the root left out.
  std::string outline() const;

  // Flat layout, for the query functions (selector.h, text.h).
  static constexpr std::uint32_t kTextNameId = UINT32_MAX;  // Node::name_id of a text node
  static constexpr std::uint32_t kRootNameId = 0;           // Node::name_id of the root, ""

  // 16 bytes: a text node needs no parent (nothing asks a text node for it)
  // and an element's attributes end where the next element's begin.
  struct Node {
    union {
      std::uint32_t parent;  // elements: index of the parent; 0 for the root itself
      std::uint32_t size;    // text: length in bytes
    };
    std::uint32_t end;      // one past the last node of the subtree (text: its index + 1)
    std::uint32_t name_id;  // interned name, kTextNameId for text
    std::uint32_t begin;    // elements: first attribute; text: its offset (see slice)
  };
  struct Attribute {
    std::uint32_t name_id;      // interned name
    std::uint32_t value_begin;  // offset, see slice
    std::uint32_t value_size;
  };

  const std::vector<Node>& nodes() const { return nodes_; }
  bool is_text(std::uint32_t index) const { return nodes_[index].name_id == kTextNameId; }
  std::string_view text_of(std::uint32_t index) const {
    return slice(nodes_[index].begin, nodes_[index].size);
  }
  // The attributes of an element (not of a text node).
  std::span<const Attribute> attributes_of(std::uint32_t index) const {
    std::uint32_t next = index + 1;
    while (next < nodes_.size() && is_text(next)) ++next;
    const std::size_t end = next < nodes_.size() ? nodes_[next].begin : attributes_.size();
    return std::span<const Attribute>(attributes_)
        .subspan(nodes_[index].begin, end - nodes_[index].begin);
  }
  std::string_view value_of(const Attribute& attribute) const {
    return slice(attribute.value_begin, attribute.value_size);
  }
  std::string_view name_of(std::uint32_t name_id) const { return names_[name_id]; }
  // The id of a lower-case element or attribute name, nullopt when the
  // document never uses it.
  std::optional<std::uint32_t> find_name_id(std::string_view name) const;

 private:
  friend class TreeBuilder;

  // Offsets below the source's size are in the source, the rest in the
  // store, following it: offsets stay valid when the document moves.
  std::string_view slice(std::uint32_t begin, std::uint32_t size) const {
    if (begin < source_.size()) return std::string_view(source_).substr(begin, size);
    return std::string_view(store_).substr(begin - source_.size(), size);
  }

  std::string source_;  // the text parsed
  std::vector<Node> nodes_;
  std::vector<Attribute> attributes_;
  std::string store_;  // decoded and joined text and attribute values
  std::vector<std::string> names_;
  std::vector<std::uint32_t> name_slots_;  // open-addressing hash of names_ indices + 1
};

}  // namespace tianqi::html
