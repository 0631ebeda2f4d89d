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

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes the sequence at the start of `bytes` (non-empty). Overlong forms,
// surrogates and values above U+10FFFF are invalid.
inline DecodedRune DecodeRune(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  const unsigned char b0 = p[0];
  constexpr DecodedRune kInvalid{U'\uFFFD', 1, false};
  if (b0 < 0x80) return {b0, 1, true};
  if (b0 < 0xC2) return kInvalid;  // continuation byte or overlong lead
  if (b0 < 0xE0) {
    if (n < 2 || !IsContinuation(p[1])) return kInvalid;
    return {static_cast<char32_t>((b0 & 0x1F) << 6 | (p[1] & 0x3F)), 2, true};
  }
  if (b0 < 0xF0) {
    // E0 needs A0..BF next (no overlong); ED needs 80..9F (no surrogates).
    const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
    if (n < 3 || p[1] < low || p[1] > high || !IsContinuation(p[2])) return kInvalid;
    return {static_cast<char32_t>((b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)), 3, true};
  }
  if (b0 < 0xF5) {
    // F0 needs 90..BF next (no overlong); F4 needs 80..8F (at most U+10FFFF).
    const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
    if (n < 4 || p[1] < low || p[1] > high || !IsContinuation(p[2]) || !IsContinuation(p[3])) {
      return kInvalid;
    }
    return {static_cast<char32_t>((b0 & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 |
                                  (p[3] & 0x3F)),
            4, true};
  }
  return kInvalid;
}

// True when `bytes` is valid UTF-8 throughout.
bool IsValidUtf8(std::string_view bytes);

// Appends `bytes` to `out` with every invalid byte replaced by U+FFFD.
void AppendWithReplacement(std::string_view bytes, std::string& out);

}  // namespace tolva::json

#endif  // TOLVA_JSON_UTF8_H_
