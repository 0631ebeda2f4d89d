/*
 * Helpers behind Bind: they decide from the declared length and Content-Type which binding
 * applies, and turn JSON parse and type failures into 400 answers with a message.
 */
#include "http/binder.h"

namespace tolva::http::internal {

bool DeclaresEmptyBody(const Request& request) {
  // A chunked request (no length) does not count as empty and goes on to the Content-Type check.
  return request.content_length.has_value() && *request.content_length == 0;
}

bool IsJsonContentType(const Request& request) {
  const std::optional<std::string_view> type = request.Header("Content-Type");
  // A prefix match, so "application/json; charset=UTF-8" passes; it is case-sensitive.
  return type && type->starts_with("application/json");
}

std::unexpected<HandlerError> ParseFailure(const json::PrefixParseError& error) {
  switch (error.kind) {
    case json::PrefixParseError::Kind::kEmpty:
      return Fail(400, "EOF");
    case json::PrefixParseError::Kind::kTruncated:
      return Fail(400, "unexpected EOF");
    case json::PrefixParseError::Kind::kSyntax:
      // Only a syntax error reaches the message with offset and description.
      break;
  }
  // The offset counts the bytes read, the one that could not be taken
  // included.
  return Fail(400, "Syntax error: offset=" + std::to_string(error.offset + 1) +
                       ", error=" + error.description);
}

std::unexpected<HandlerError> TypeFailure(const json::TypeErrorInfo& info) {
  // Unlike the syntax case, this offset is reported as given, without adding one.
  return Fail(400, "Unmarshal type error: expected=" + info.wanted + ", got=" + info.got +
                       ", field=" + info.field + ", offset=" + std::to_string(info.offset));
}

}  // namespace tolva::http::internal
