/*
 * Holds the non-template parts of the record codec: matching field names with case folding, the
 * error bookkeeping of DecodeContext, and decoding time stamps. A wrongly typed value is only
 * recorded, keeping the first one with its dotted field path and end offset. A bad time stamp
 * calls Stop, and Finish reports that ahead of any type error.
 */
#include "json/record.h"

#include "json/utf8.h"

namespace tolva::json {

bool FoldedNameEquals(std::string_view key, std::string_view name) {
  size_t k = 0;
  for (char expected : name) {
    // Each ASCII letter of name consumes one whole UTF-8 rune of key. For example, a key of U+212A
    // followed by ind matches kind, with k advancing by 3 bytes and then by 1 for each of the
    // rest.
    if (k >= key.size()) return false;
    const DecodedRune decoded = DecodeRune(key.substr(k));
    char32_t folded = decoded.rune;
    if (folded >= U'A' && folded <= U'Z') folded += U'a' - U'A';
    if (folded == 0x017F) folded = U's';  // LATIN SMALL LETTER LONG S
    if (folded == 0x212A) folded = U'k';  // KELVIN SIGN
    char lower = expected;
    if (lower >= 'A' && lower <= 'Z') lower = static_cast<char>(lower - 'A' + 'a');
    // A rune that did not decode validly fails the match.
    if (!decoded.valid || folded != static_cast<unsigned char>(lower)) return false;
    k += decoded.size;
  }
  // Key bytes left over after the whole name make the key longer than the name, so it does not
  // match.
  return k == key.size();
}

namespace internal {

void DecodeContext::TypeError(uint32_t node, std::string_view field, std::string_view wanted) {
  // Later type errors are dropped, so the message and the TypeErrorInfo both describe the same
  // first value.
  if (first_type_error_) return;
  std::string message = "json: cannot decode ";
  message += NodeTypeName(tree_.type(node));
  if (tree_.type(node) == NodeType::kNumber) {
    message += ' ';
    message += tree_.text(node);
  }
  if (field.empty()) {
    message += " into a record";
  } else {
    message += " into field \"";
    message += field;
    message += "\" of type ";
    message += wanted;
  }
  first_type_error_ = Error::Corruption(std::move(message));
  std::string path;
  for (std::string_view name : field_stack_) {
    if (!path.empty()) path += '.';
    path += name;
  }
  first_type_error_info_ =
      TypeErrorInfo{std::string(wanted), std::string(NodeTypeName(tree_.type(node))),
                    std::move(path), tree_.EndOffset(node)};
}

Status DecodeContext::Finish() const {
  if (stop_error_) return std::unexpected(*stop_error_);
  if (first_type_error_) return std::unexpected(*first_type_error_);
  return OkStatus();
}

bool DecodeTimestamp(DecodeContext& context, uint32_t node, std::string_view field,
                     helper::Timestamp& out) {
  const JsonTree& tree = context.tree();
  const NodeType type = tree.type(node);
  // null leaves out as it was and lets decoding go on.
  if (type == NodeType::kNull) return true;
  if (type != NodeType::kString) {
    context.Stop(Error::Corruption("json: field \"" + std::string(field) +
                                   "\": a time stamp must be a JSON string"));
    return false;
  }
  const std::optional<helper::Timestamp> parsed = helper::ParseRfc3339(tree.text(node));
  if (!parsed) {
    context.Stop(Error::Corruption("json: field \"" + std::string(field) + "\": time stamp \"" +
                                   std::string(tree.text(node)) + "\" is not RFC 3339"));
    return false;
  }
  out = *parsed;
  return true;
}

}  // namespace internal
}  // namespace tolva::json
