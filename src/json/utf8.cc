/*
 * Checks and repairs UTF-8 text with DecodeRune. IsValidUtf8 gives only a yes or no.
 * AppendWithReplacement copies the text and puts U+FFFD in place of each byte that starts no valid
 * sequence.
 */
#include "json/utf8.h"

#include <cstdint>
#include <cstring>

namespace tolva::json {
namespace {

// The three UTF-8 bytes appended for each invalid byte.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII, eight bytes at a time.
    if (i + 8 <= bytes.size()) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      // Each byte's high bit is clear, so all eight are ASCII and can be skipped at once.
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const DecodedRune decoded = DecodeRune(bytes.substr(i));
    if (!decoded.valid) return false;
    i += decoded.size;
  }
  return true;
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
    // Only the bad byte is skipped, so the next byte is decoded on its own: "a\xC3(" gives "a",
    // U+FFFD, "(".
    ++i;
    clean_start = i;
  }
  out.append(bytes.substr(clean_start));
}

}  // namespace tolva::json
