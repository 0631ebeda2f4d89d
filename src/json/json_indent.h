// Re-indentation of a JSON text into the document layout.
#ifndef TOLVA_JSON_JSON_INDENT_H_
#define TOLVA_JSON_JSON_INDENT_H_

#include <string>
#include <string_view>

#include "helper/error.h"

namespace tolva::json {

// Re-indents a well-formed JSON text: no line prefix, every member and
// element on a line of its own, two spaces per level, one space after each
// colon, empty objects and arrays kept as {} and []. White space before the
// value is dropped and white space after it kept. Fails on malformed input.
[[nodiscard]] Result<std::string> JsonIndent(std::string_view json_bytes);

}  // namespace tolva::json

#endif  // TOLVA_JSON_JSON_INDENT_H_
