#include "json/utf8.h"

namespace tolva::json {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

DecodedRune DecodeRune(std::string_view bytes) {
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
    return {static_cast<char32_t>((b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)), 3,
            true};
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

void AppendWithReplacement(std::string_view bytes, std::string& out) {
  size_t clean_start = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const DecodedRune decoded = DecodeRune(bytes.substr(i));
    if (decoded.valid) {
      i += decoded.size;
      continue;
    }
    out.append(bytes.substr(clean_start, i - clean_start));
    out.append(kReplacement);
    ++i;
    clean_start = i;
  }
  out.append(bytes.substr(clean_start));
}

}  // namespace tolva::json
