#include "json/tree.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wclass-memaccess"
#include <rapidjson/error/en.h>
#if defined(__SSE2__)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/reader.h>
#pragma GCC diagnostic pop

#include "json/utf8.h"

namespace tolva::json {

size_t JsonTree::EndOffset(uint32_t index) const {
  const Node& n = nodes_[index];
  size_t offset = n.reported_offset;
  if (n.type == NodeType::kNumber) {
    while (offset < source_.size() &&
           std::string_view("+-.eE0123456789").find(source_[offset]) != std::string_view::npos) {
      ++offset;
    }
  } else if (n.type == NodeType::kString && offset < source_.size() && source_[offset] == '"') {
    for (++offset; offset < source_.size() && source_[offset] != '"'; ++offset) {
      if (source_[offset] == '\\') ++offset;
    }
    ++offset;  // past the closing quote
  }
  return std::min(offset, source_.size());
}

std::string_view NodeTypeName(NodeType type) {
  switch (type) {
    case NodeType::kNull:
      return "null";
    case NodeType::kFalse:
    case NodeType::kTrue:
      return "bool";
    case NodeType::kNumber:
      return "number";
    case NodeType::kString:
      return "string";
    case NodeType::kArray:
      return "array";
    case NodeType::kObject:
      return "object";
  }
  return "value";
}

// Receives the parser's events and appends the nodes.
class TreeBuilder {
 public:
  TreeBuilder(JsonTree& tree, rapidjson::InsituStringStream& stream)
      : tree_(tree), stream_(stream) {}

  bool depth_exceeded() const { return depth_exceeded_; }

  bool Null() { return AddLeaf(NodeType::kNull); }
  bool Bool(bool value) { return AddLeaf(value ? NodeType::kTrue : NodeType::kFalse); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    return AddText(NodeType::kNumber, std::string_view(text, length), false);
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    return AddText(NodeType::kString, std::string_view(text, length), true);
  }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) {
    return String(text, length, copy);
  }
  bool StartObject() { return Open(NodeType::kObject); }
  bool EndObject(rapidjson::SizeType) { return CloseContainer(); }
  bool StartArray() { return Open(NodeType::kArray); }
  bool EndArray(rapidjson::SizeType) { return CloseContainer(); }

  // Never called: numbers arrive as raw text.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(int64_t) { return false; }
  bool Uint64(uint64_t) { return false; }
  bool Double(double) { return false; }

 private:
  uint32_t NextIndex() const { return static_cast<uint32_t>(tree_.nodes_.size()); }
  // The parser has just read past the current token.
  uint32_t Position() const { return static_cast<uint32_t>(stream_.Tell()); }

  bool AddLeaf(NodeType type) {
    const uint32_t index = NextIndex();
    tree_.nodes_.push_back({type, false, index + 1, 0, 0, Position()});
    return true;
  }

  // `text` lies in the arena: the parser decodes strings in place.
  bool AddText(NodeType type, std::string_view text, bool check_utf8) {
    const uint32_t index = NextIndex();
    if (check_utf8 && !IsValidUtf8(text)) {
      const uint32_t offset = static_cast<uint32_t>(tree_.repaired_.size());
      AppendWithReplacement(text, tree_.repaired_);
      const uint32_t length = static_cast<uint32_t>(tree_.repaired_.size()) - offset;
      tree_.nodes_.push_back({type, true, index + 1, offset, length, Position()});
      return true;
    }
    const uint32_t offset = static_cast<uint32_t>(text.data() - tree_.arena_.data());
    tree_.nodes_.push_back(
        {type, false, index + 1, offset, static_cast<uint32_t>(text.size()), Position()});
    return true;
  }

  bool Open(NodeType type) {
    if (open_.size() >= JsonTree::kMaxDepth) {
      depth_exceeded_ = true;
      return false;
    }
    open_.push_back(NextIndex());
    AddLeaf(type);
    // The parser reports a container before it takes the opening bracket.
    tree_.nodes_.back().reported_offset += 1;
    return true;
  }

  bool CloseContainer() {
    tree_.nodes_[open_.back()].end = NextIndex();
    open_.pop_back();
    return true;
  }

  JsonTree& tree_;
  rapidjson::InsituStringStream& stream_;
  std::vector<uint32_t> open_;
  bool depth_exceeded_ = false;
};

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The parser reports an escape error at the backslash that starts the escape,
// every other syntax error at the byte it could not take. Gives the offset of
// the byte that makes the escape at `backslash` invalid, so that all syntax
// errors are counted alike.
size_t OffendingEscapeByte(std::string_view bytes, size_t backslash,
                           rapidjson::ParseErrorCode code) {
  const auto first_non_hex = [&](size_t from) {
    size_t at = from;
    while (at < from + 4 && at < bytes.size() && IsHexDigit(bytes[at])) ++at;
    return at;
  };
  switch (code) {
    case rapidjson::kParseErrorStringEscapeInvalid:
      return backslash + 1;
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
      return first_non_hex(backslash + 2);
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid: {
      // "\uD8xx" must be followed by a second escape "\uDCxx".
      const size_t second = backslash + 6;
      if (second >= bytes.size() || bytes[second] != '\\') return second;
      if (second + 1 >= bytes.size() || bytes[second + 1] != 'u') return second + 1;
      return std::min(first_non_hex(second + 2), second + 5);
    }
    default:
      return backslash;
  }
}

// The description of a value that cannot start with the byte at `offset`
// (the parser calls every such case an empty document).
std::string NotAValueStart(std::string_view bytes, size_t offset) {
  const char c = bytes[offset];
  if (c == '\0') return "invalid character NUL";
  std::string description = "invalid character '";
  description += c;
  description += "' looking for beginning of value";
  return description;
}

std::expected<JsonTree, PrefixParseError> ParseWithFlags(std::string_view bytes,
                                                         bool first_value_only) {
  using Kind = PrefixParseError::Kind;
  if (bytes.size() > UINT32_MAX / 2) {
    return std::unexpected(PrefixParseError{Kind::kSyntax, 0, "the text is too large"});
  }
  JsonTree tree;
  tree.source_ = bytes;
  // The parser works in place on a NUL-terminated copy; the slack lets its
  // vector loads run past the end without leaving the allocation.
  tree.arena_.reserve(bytes.size() + 64);
  tree.arena_.assign(bytes);
  // A node takes at least a few bytes of text; documents average more.
  tree.nodes_.reserve(bytes.size() / 12 + 4);
  rapidjson::InsituStringStream stream(tree.arena_.data());
  TreeBuilder builder(tree, stream);
  rapidjson::Reader reader;
  constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag |
                              rapidjson::kParseNumbersAsStringsFlag;
  const rapidjson::ParseResult result =
      first_value_only ? reader.Parse<kFlags | rapidjson::kParseStopWhenDoneFlag>(stream, builder)
                       : reader.Parse<kFlags>(stream, builder);
  if (!result.IsError()) return tree;
  if (builder.depth_exceeded()) {
    return std::unexpected(
        PrefixParseError{Kind::kSyntax, result.Offset(),
                         "nesting deeper than " + std::to_string(JsonTree::kMaxDepth)});
  }
  Kind kind = Kind::kSyntax;
  size_t offset = result.Offset();
  if (result.Code() == rapidjson::kParseErrorDocumentEmpty) {
    // Also said of a text that starts with a NUL byte (taken for the end of
    // the input) or with one of } ] , : where a value must begin.
    if (offset < bytes.size()) {
      return std::unexpected(
          PrefixParseError{Kind::kSyntax, offset, NotAValueStart(bytes, offset)});
    }
    kind = Kind::kEmpty;
  } else {
    offset = OffendingEscapeByte(bytes, offset, result.Code());
    if (offset >= bytes.size()) kind = Kind::kTruncated;
  }
  return std::unexpected(
      PrefixParseError{kind, offset, rapidjson::GetParseError_En(result.Code())});
}

Result<JsonTree> ParseJson(std::string_view bytes) {
  // The parser reads a NUL byte as the end of its input, while any NUL in a
  // JSON text is an error, so NUL bytes are refused here.
  if (const void* nul = std::memchr(bytes.data(), '\0', bytes.size())) {
    const size_t offset = static_cast<size_t>(static_cast<const char*>(nul) - bytes.data());
    return std::unexpected(Error::Corruption("invalid JSON at offset " + std::to_string(offset) +
                                             ": invalid character NUL"));
  }
  auto parsed = ParseWithFlags(bytes, false);
  if (!parsed) {
    return std::unexpected(Error::Corruption("invalid JSON at offset " +
                                             std::to_string(parsed.error().offset) + ": " +
                                             parsed.error().description));
  }
  return std::move(*parsed);
}

std::expected<JsonTree, PrefixParseError> ParseFirstJsonValue(std::string_view bytes) {
  return ParseWithFlags(bytes, true);
}

}  // namespace tolva::json
