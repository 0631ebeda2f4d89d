// Small ASCII text helpers: letter case, hexadecimal and decimal digits.
// Only the 26 ASCII letters have a case here; every other byte, UTF-8 ones
// included, is left alone and compares as itself. Pure functions;
// thread-safe.
#ifndef TOLVA_HELPER_ASCII_H_
#define TOLVA_HELPER_ASCII_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tolva::helper {

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with its ASCII letters lowered.
inline std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

// Whether `a` and `b` are equal when ASCII letter case is ignored.
constexpr bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Whether `text` begins with `prefix`, ASCII letter case ignored.
constexpr bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// The value of a hexadecimal digit (either case), or -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `bytes` as a short printable quoted text for error messages: quote and
// backslash escaped, CR and LF as \r and \n, other bytes outside printable
// ASCII as \xNN; only the first `max_bytes` bytes, then "...", so that a
// message never echoes a whole upload.
inline std::string PrintableQuote(std::string_view bytes, size_t max_bytes = 64) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string quoted = "\"";
  for (size_t i = 0; i < bytes.size() && i < max_bytes; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c == '\r') {
      quoted += "\\r";
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (c >= 0x20 && c < 0x7f) {
      quoted += static_cast<char>(c);
    } else {
      quoted += "\\x";
      quoted += kHex[c >> 4];
      quoted += kHex[c & 0xf];
    }
  }
  quoted += '"';
  if (bytes.size() > max_bytes) quoted += "...";
  return quoted;
}

// Appends `value` as exactly `width` decimal digits, zeros in front.
// REQUIRES: 0 <= value < 10^width and width <= 19.
inline void AppendDigits(std::string& out, int64_t value, int width) {
  char digits[19];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<size_t>(width));
}

}  // namespace tolva::helper

#endif  // TOLVA_HELPER_ASCII_H_
