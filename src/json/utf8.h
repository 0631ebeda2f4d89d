// UTF-8 decoding as the document format needs it: a byte that does not
// begin a valid sequence counts as one invalid unit of its own.
#ifndef TOLVA_JSON_UTF8_H_
#define TOLVA_JSON_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tolva::json {

struct DecodedRune {
  char32_t rune;  // the code point, or U+FFFD when invalid
  size_t size;    // bytes taken: 1 to 4; 1 when invalid
  bool valid;
};

// Decodes the sequence at the start of `bytes` (non-empty). Overlong forms,
// surrogates and values above U+10FFFF are invalid.
DecodedRune DecodeRune(std::string_view bytes);

// Appends `bytes` to `out` with every invalid byte replaced by U+FFFD.
void AppendWithReplacement(std::string_view bytes, std::string& out);

}  // namespace tolva::json

#endif  // TOLVA_JSON_UTF8_H_
