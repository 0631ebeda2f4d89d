/*
 * Checks the whole text with the JSON parser first, then rewrites it in one pass over the bytes
 * between the leading and trailing white space. String contents are copied verbatim, and newlines
 * and indentation are inserted at brackets and commas. Because the text is known to be valid, the
 * pass needs no error handling, and each closing bracket matches an opening one.
 */
#include "json/json_indent.h"

#include "json/tree.h"

namespace tolva::json {
namespace {

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void NewLine(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<size_t>(depth) * 2, ' ');
}

}  // namespace

Result<std::string> JsonIndent(std::string_view json_bytes) {
  if (Result<json::JsonTree> valid = json::ParseJson(json_bytes); !valid) {
    return std::unexpected(valid.error());
  }
  size_t begin = 0;
  while (begin < json_bytes.size() && IsJsonSpace(json_bytes[begin])) ++begin;
  size_t end = json_bytes.size();
  while (end > begin && IsJsonSpace(json_bytes[end - 1])) --end;

  std::string out;
  out.reserve(json_bytes.size() * 2);
  int depth = 0;
  bool need_indent = false;  // an opened container whose first item is pending
  bool in_string = false;
  bool escaped = false;
  for (size_t i = begin; i < end; ++i) {
    const char c = json_bytes[i];
    // Escapes are tracked so that a backslash-escaped quote does not end the string, and white
    // space inside strings is kept.
    if (in_string) {
      out += c;
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (IsJsonSpace(c)) continue;
    // Indenting waits for the first item, so nothing is written between an empty pair of brackets.
    // For example, [1] becomes [, a newline, two spaces, 1, a newline, then ].
    if (need_indent && c != '}' && c != ']') {
      need_indent = false;
      NewLine(out, ++depth);
    }
    switch (c) {
      case '{':
      case '[':
        out += c;
        need_indent = true;  // so that an empty one stays {} or []
        break;
      case ',':
        out += c;
        NewLine(out, depth);
        break;
      case ':':
        out += ": ";
        break;
      case '}':
      case ']':
        if (need_indent) {
          need_indent = false;
        } else {
          NewLine(out, --depth);
        }
        out += c;
        break;
      case '"':
        in_string = true;
        out += c;
        break;
      default:
        out += c;
    }
  }
  out.append(json_bytes.substr(end));
  return out;
}

}  // namespace tolva::json
