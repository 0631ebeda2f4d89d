// JsonTree: a parsed JSON text, held as a flat list of nodes in document
// order, with object members in their order and duplicates kept.
//
// Parsing accepts exactly one JSON value surrounded by optional white space.
// Strings are decoded and every byte outside a valid UTF-8 sequence becomes
// U+FFFD; numbers keep their literal text so that readers decide what they
// accept. Nesting deeper than kMaxDepth is refused. Immutable once built.
#ifndef TOLVA_JSON_TREE_H_
#define TOLVA_JSON_TREE_H_

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "helper/error.h"

namespace tolva::json {

enum class NodeType : uint8_t { kNull, kFalse, kTrue, kNumber, kString, kArray, kObject };

// The name of a node type as error messages use it ("string", "object").
std::string_view NodeTypeName(NodeType type);

// Why parsing the first value of a stream failed.
struct PrefixParseError {
  enum class Kind {
    kEmpty,      // nothing but white space
    kTruncated,  // the input ends inside the value
    kSyntax,     // a byte that cannot continue the value
  };
  Kind kind;
  size_t offset;
  std::string description;
};

class JsonTree {
 public:
  static constexpr uint32_t kMaxDepth = 10000;

  struct Node {
    NodeType type;
    // Whether the text lives in the store of repaired strings rather than in
    // the parsed buffer.
    bool repaired;
    // One past the last node of this node's subtree: the next sibling.
    uint32_t end;
    // The decoded text of a string or the literal of a number, in the arena.
    uint32_t text_offset;
    uint32_t text_length;
    // Where the parser stood when it reported the value: just past a
    // literal, just past the opening bracket of a container, at the first
    // byte of a string or number (see EndOffset).
    uint32_t reported_offset;
  };

  // The root value is node 0. An object's children alternate between a
  // member name (a string node) and its value; an array's children are its
  // elements. A node's children run from index + 1 to its `end`.
  static constexpr uint32_t kRoot = 0;

  const Node& node(uint32_t index) const { return nodes_[index]; }
  NodeType type(uint32_t index) const { return nodes_[index].type; }
  std::string_view text(uint32_t index) const {
    const Node& n = nodes_[index];
    return std::string_view(n.repaired ? repaired_ : arena_).substr(n.text_offset, n.text_length);
  }
  // The node after `index`'s subtree.
  uint32_t Next(uint32_t index) const { return nodes_[index].end; }

  // The offset that error messages name for a value: just past it, or for
  // an object or array just past its opening bracket (where a reader of the
  // stream stands when it learns the value's kind).
  // REQUIRES: the input the tree was parsed from is still alive.
  size_t EndOffset(uint32_t index) const;

 private:
  friend class TreeBuilder;
  friend std::expected<JsonTree, PrefixParseError> ParseWithFlags(std::string_view, bool);
  std::vector<Node> nodes_;
  // The parsed text, decoded in place: strings and number literals point
  // into it.
  std::string arena_;
  // Strings that held invalid UTF-8, with U+FFFD in place of each bad byte.
  std::string repaired_;
  // The input as given, for EndOffset.
  std::string_view source_;
};

// Parses `bytes` as one JSON value. Fails with kCorruption and a message that
// names the byte offset on any syntax error, including empty input.
[[nodiscard]] Result<JsonTree> ParseJson(std::string_view bytes);

// Parses the first JSON value of `bytes` and ignores whatever follows it, as
// a reader of a stream of values does.
[[nodiscard]] std::expected<JsonTree, PrefixParseError> ParseFirstJsonValue(std::string_view bytes);

}  // namespace tolva::json

#endif  // TOLVA_JSON_TREE_H_
