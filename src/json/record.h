// The one encoding and decoding layer for every document and request body.
//
// A record declares its stored fields once, in their document order, with a
// static JsonFields() that returns a tuple of Field{json name, member}:
//
//   struct WorkspaceInfo {
//     std::string path;
//     std::string workspace_id;
//     static constexpr auto JsonFields() {
//       return std::tuple(json::Field("path", &WorkspaceInfo::path),
//                         json::Field("workspace_id", &WorkspaceInfo::workspace_id));
//     }
//   };
//
// Members not listed are not stored. Supported member types: std::string,
// signed integers, bool, helper::Timestamp, nested records, std::vector of
// any of these (always written as an array) and std::optional<std::vector>
// (absent written as null, empty as []).
//
// Decoding rules: the text must be one well-formed JSON value, else nothing
// changes; a member name matches a field exactly, else ignoring letter case;
// unknown members are ignored; a later duplicate wins; null empties an
// optional list and a vector and leaves anything else as it was; a value of
// the wrong type leaves its field as it was, the rest is still taken and the
// decode fails at the end with the first such error; a time stamp that is not
// RFC 3339 text stops decoding with a failure there.
#ifndef TOLVA_JSON_RECORD_H_
#define TOLVA_JSON_RECORD_H_

#include <array>
#include <charconv>
#include <concepts>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "helper/error.h"
#include "helper/timestamp.h"
#include "json/tree.h"
#include "json/writer.h"

namespace tolva::json {

// JSON names of fields are written without escaping, so they must be plain.
constexpr bool IsPlainName(std::string_view name) {
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
      return false;
    }
  }
  return !name.empty();
}

template <typename Record, typename Member>
struct Field {
  consteval Field(std::string_view json, Member Record::*pointer)
      : json_name(json), member(pointer) {
    if (!IsPlainName(json)) throw "a JSON field name must be ASCII letters, digits or _";
  }
  // A request record also names its field as form and query parameters
  // know it ("WorkspaceId"), which differs from the JSON name.
  consteval Field(std::string_view own_name, std::string_view json, Member Record::*pointer)
      : name(own_name), json_name(json), member(pointer) {
    if (!IsPlainName(json)) throw "a JSON field name must be ASCII letters, digits or _";
  }
  std::string_view name;
  std::string_view json_name;
  Member Record::*member;
};

template <typename T>
concept JsonRecord = requires {
  T::JsonFields();
};

// True when `key` equals the ASCII field name `name` ignoring letter case,
// with the two non-ASCII letters that fold onto ASCII ones (U+017F long s,
// U+212A Kelvin sign) counted as s and k.
bool FoldedNameEquals(std::string_view key, std::string_view name);

// The first value of a wrong type met while decoding.
struct TypeErrorInfo {
  std::string wanted;  // the field's type: string, integer, bool, array, object
  std::string got;     // the JSON value found: string, number, bool, array, object
  std::string field;   // the member's name behind the names of its enclosing members, dotted
  size_t offset;       // the input offset just past the value
};

// A value type written as a JSON string, with text of its own: it gives its
// text, and is made from a decoded text.
template <typename T>
concept JsonTextValue = requires(const T& value, std::string_view text) {
  { value.JsonText() } -> std::convertible_to<std::string_view>;
  { T::FromJsonText(text) } -> std::same_as<T>;
};

namespace internal {

template <typename T>
struct IsOptionalVector : std::false_type {};
template <typename E>
struct IsOptionalVector<std::optional<std::vector<E>>> : std::true_type {};

template <typename T>
struct IsVector : std::false_type {};
template <typename E>
struct IsVector<std::vector<E>> : std::true_type {};

// A record shared with others (an answer listing cached records); encoded
// as the record it points to, never decoded.
template <typename T>
struct IsSharedRecord : std::false_type {};
template <typename E>
struct IsSharedRecord<std::shared_ptr<E>> : std::true_type {};

template <typename T>
constexpr size_t kFieldCount = std::tuple_size_v<decltype(T::JsonFields())>;

template <typename T>
constexpr auto FieldNames() {
  return std::apply(
      [](auto... fields) {
        return std::array<std::string_view, sizeof...(fields)>{fields.json_name...};
      },
      T::JsonFields());
}

// The index of the field that member name `key` fills, or -1.
template <JsonRecord T>
int FindField(std::string_view key) {
  static constexpr auto kNames = FieldNames<T>();
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == key) return static_cast<int>(i);
  }
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (FoldedNameEquals(key, kNames[i])) return static_cast<int>(i);
  }
  return -1;
}

// Calls visit(field) for the field at `index`.
template <JsonRecord T, typename Visit>
void VisitField(size_t index, Visit&& visit) {
  static constexpr auto kFields = T::JsonFields();
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((I == index ? (visit(std::get<I>(kFields)), 0) : 0), ...);
  }
  (std::make_index_sequence<kFieldCount<T>>());
}

// ---- encoding ----

template <typename V>
bool EncodeValue(JsonWriter& writer, const V& value);

template <JsonRecord T>
bool EncodeRecord(JsonWriter& writer, const T& record) {
  writer.BeginObject();
  const bool ok = std::apply(
      [&](auto... fields) {
        return ((writer.PlainKey(fields.json_name), EncodeValue(writer, record.*(fields.member))) &&
                ...);
      },
      T::JsonFields());
  writer.EndObject();
  return ok;
}

template <typename V>
bool EncodeValue(JsonWriter& writer, const V& value) {
  if constexpr (std::is_same_v<V, std::string>) {
    writer.String(value);
  } else if constexpr (JsonTextValue<V>) {
    writer.String(value.JsonText());
  } else if constexpr (std::is_same_v<V, bool>) {
    writer.Bool(value);
  } else if constexpr (std::is_integral_v<V>) {
    writer.Int(static_cast<int64_t>(value));
  } else if constexpr (std::is_same_v<V, helper::Timestamp>) {
    std::string text = "\"";
    if (!helper::AppendRfc3339(value, text)) return false;
    text += '"';
    writer.RawValue(text);
  } else if constexpr (IsOptionalVector<V>::value) {
    if (!value.has_value()) {
      writer.Null();
      return true;
    }
    return EncodeValue(writer, *value);
  } else if constexpr (IsVector<V>::value) {
    writer.BeginArray();
    for (const auto& element : value) {
      if (!EncodeValue(writer, element)) return false;
    }
    writer.EndArray();
  } else if constexpr (IsSharedRecord<V>::value) {
    return EncodeRecord(writer, *value);
  } else {
    static_assert(JsonRecord<V>, "unsupported member type");
    return EncodeRecord(writer, value);
  }
  return true;
}

// ---- decoding ----

class DecodeContext {
 public:
  explicit DecodeContext(const JsonTree& tree) : tree_(tree) {}

  const JsonTree& tree() const { return tree_; }

  // The member being decoded, for error messages: names of the enclosing
  // members are kept while their values are decoded.
  void PushField(std::string_view name) { field_stack_.push_back(name); }
  void PopField() { field_stack_.pop_back(); }

  // Notes a value of the wrong type; only the first one is reported.
  void TypeError(uint32_t node, std::string_view field, std::string_view wanted);

  const std::optional<TypeErrorInfo>& type_error() const { return first_type_error_info_; }

  // Notes the failure that stops decoding.
  void Stop(Error error) { stop_error_ = std::move(error); }
  bool stopped() const { return stop_error_.has_value(); }

  // The outcome: the stopping failure, else the first type error.
  Status Finish() const;

 private:
  const JsonTree& tree_;
  std::vector<std::string_view> field_stack_;
  std::optional<Error> first_type_error_;
  std::optional<TypeErrorInfo> first_type_error_info_;
  std::optional<Error> stop_error_;
};

// Decodes a time stamp node; false when decoding must stop.
bool DecodeTimestamp(DecodeContext& context, uint32_t node, std::string_view field,
                     helper::Timestamp& out);

// Decodes an integer literal into `out` when it is a whole number in range.
template <typename I>
bool ParseInteger(std::string_view literal, I& out) {
  I value{};
  const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  if (result.ec != std::errc() || result.ptr != literal.data() + literal.size()) return false;
  out = value;
  return true;
}

template <typename V>
bool DecodeValue(DecodeContext& context, uint32_t node, std::string_view field, V& out);

template <JsonRecord T>
bool DecodeRecord(DecodeContext& context, uint32_t node, std::string_view field, T& out) {
  const JsonTree& tree = context.tree();
  if (tree.type(node) == NodeType::kNull) return true;
  if (tree.type(node) != NodeType::kObject) {
    context.TypeError(node, field, "object");
    return true;
  }
  for (uint32_t key = node + 1; key < tree.Next(node);) {
    const uint32_t value = key + 1;
    const int index = FindField<T>(tree.text(key));
    bool go_on = true;
    if (index >= 0) {
      VisitField<T>(static_cast<size_t>(index), [&](const auto& f) {
        context.PushField(f.json_name);
        go_on = DecodeValue(context, value, f.json_name, out.*(f.member));
        context.PopField();
      });
    }
    if (!go_on) return false;
    key = tree.Next(value);
  }
  return true;
}

template <typename E>
bool DecodeElements(DecodeContext& context, uint32_t node, std::string_view field,
                    std::vector<E>& out) {
  const JsonTree& tree = context.tree();
  out.clear();
  for (uint32_t element = node + 1; element < tree.Next(node); element = tree.Next(element)) {
    out.emplace_back();
    if (!DecodeValue(context, element, field, out.back())) return false;
  }
  return true;
}

template <typename V>
bool DecodeValue(DecodeContext& context, uint32_t node, std::string_view field, V& out) {
  const JsonTree& tree = context.tree();
  const NodeType type = tree.type(node);
  if constexpr (std::is_same_v<V, helper::Timestamp>) {
    return DecodeTimestamp(context, node, field, out);
  } else if constexpr (IsOptionalVector<V>::value) {
    if (type == NodeType::kNull) {
      out.reset();
    } else if (type == NodeType::kArray) {
      out.emplace();
      return DecodeElements(context, node, field, *out);
    } else {
      context.TypeError(node, field, "array");
    }
  } else if constexpr (IsVector<V>::value) {
    if (type == NodeType::kNull) {
      out.clear();
    } else if (type == NodeType::kArray) {
      return DecodeElements(context, node, field, out);
    } else {
      context.TypeError(node, field, "array");
    }
  } else if constexpr (JsonRecord<V>) {
    return DecodeRecord(context, node, field, out);
  } else if (type == NodeType::kNull) {
    // null leaves a scalar as it was
  } else if constexpr (std::is_same_v<V, std::string>) {
    if (type == NodeType::kString) {
      out.assign(tree.text(node));
    } else {
      context.TypeError(node, field, "string");
    }
  } else if constexpr (JsonTextValue<V>) {
    if (type == NodeType::kString) {
      out = V::FromJsonText(tree.text(node));
    } else {
      context.TypeError(node, field, "string");
    }
  } else if constexpr (std::is_same_v<V, bool>) {
    if (type == NodeType::kTrue || type == NodeType::kFalse) {
      out = type == NodeType::kTrue;
    } else {
      context.TypeError(node, field, "bool");
    }
  } else {
    static_assert(std::is_integral_v<V> && std::is_signed_v<V>, "unsupported member type");
    if (type != NodeType::kNumber || !ParseInteger(tree.text(node), out)) {
      context.TypeError(node, field, "integer");
    }
  }
  return true;
}

}  // namespace internal

// Encodes `record` (a record, or any member type such as a list of
// records) as a JSON text in the given layout. Fails only when a time
// stamp's year lies outside 0 to 9999.
template <typename T>
[[nodiscard]] Result<std::string> EncodeJson(
    const T& record, JsonWriter::Layout layout = JsonWriter::Layout::kCompact) {
  // Texts of one record type are alike in size; reserving what the last one
  // needed saves growing a large text step by step.
  thread_local size_t size_hint = 0;
  JsonWriter writer(layout);
  writer.Reserve(size_hint + size_hint / 8);
  if (!internal::EncodeValue(writer, record)) {
    return std::unexpected(
        Error::InvalidArgument("json: time stamp year outside of range [0,9999]"));
  }
  size_hint = writer.text().size();
  return writer.Take();
}

struct DecodeOutcome {
  Status status;
  // Set when the failure is a value of the wrong type.
  std::optional<TypeErrorInfo> type_error;
};

// Decodes the value at `node` of a parsed text into `record`, telling a
// wrongly typed value apart from other failures.
template <JsonRecord T>
[[nodiscard]] DecodeOutcome DecodeJsonDetailed(const JsonTree& tree, uint32_t node, T& record) {
  internal::DecodeContext context(tree);
  internal::DecodeRecord(context, node, "", record);
  Status status = context.Finish();
  if (context.stopped()) return {std::move(status), std::nullopt};
  return {std::move(status), context.type_error()};
}

// Decodes the value at `node` of a parsed text into `record`.
template <JsonRecord T>
[[nodiscard]] Status DecodeJson(const JsonTree& tree, uint32_t node, T& record) {
  return DecodeJsonDetailed(tree, node, record).status;
}

// Parses `bytes` and decodes them into `record`; on a syntax error nothing
// in `record` changes.
template <JsonRecord T>
[[nodiscard]] Status DecodeJson(std::string_view bytes, T& record) {
  Result<JsonTree> tree = ParseJson(bytes);
  if (!tree) return std::unexpected(tree.error());
  return DecodeJson(*tree, JsonTree::kRoot, record);
}

}  // namespace tolva::json

#endif  // TOLVA_JSON_RECORD_H_
