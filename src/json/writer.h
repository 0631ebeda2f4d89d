// JsonWriter: builds the exact bytes of a JSON text, compact or indented.
//
// Strings are escaped the one way every document and answer uses: the usual
// escapes (\" \\ \n \r \t, other control characters as \u00xx), <, > and &
// as \u003c, \u003e and \u0026, U+2028 and U+2029 escaped, every byte outside
// a valid UTF-8 sequence as \ufffd, everything else raw. The indented form
// puts each member and element on its own line, two spaces per level, one
// space after a colon, empty objects and arrays as {} and [].
// Not thread-safe; one writer per text.
#ifndef TOLVA_JSON_WRITER_H_
#define TOLVA_JSON_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolva::json {

// Appends `text` as a quoted, escaped JSON string.
void AppendQuoted(std::string_view text, std::string& out);

class JsonWriter {
 public:
  enum class Layout { kCompact, kIndented };

  explicit JsonWriter(Layout layout) : indented_(layout == Layout::kIndented) {}

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }

  // A member name known to need no escaping (a record's declared field
  // name: ASCII letters, digits and underscores); the member's value follows
  // with one of the calls below.
  void PlainKey(std::string_view name);

  void String(std::string_view text);
  void Int(int64_t value);
  void Bool(bool value);
  void Null();
  // A value whose JSON text the caller has made already.
  void RawValue(std::string_view json_text);

  // Makes room for `bytes` of output, so that a large text is not built by
  // repeated growth.
  void Reserve(size_t bytes) { out_.reserve(bytes); }

  const std::string& text() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void BeforeValue();
  void NewLine(size_t depth);
  void Open(char bracket);
  void Close(char bracket);

  bool indented_;
  std::string out_;
  // For each open container: whether it has a member or element yet.
  std::vector<bool> has_items_;
  bool after_key_ = false;
};

}  // namespace tolva::json

#endif  // TOLVA_JSON_WRITER_H_
