/*
 * Writes JSON text. AppendQuoted escapes strings. JsonWriter appends each value to out_ after
 * BeforeValue has written the comma and, in the indented layout, the newline and indent that the
 * value's position needs. has_items_ holds one flag per open container, and after_key_ marks a
 * member name just written. So Begin and End calls must pair up, and each PlainKey must be
 * followed by its value.
 */
#include "json/writer.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "json/utf8.h"

namespace tolva::json {
namespace {

// Bytes that cannot be copied as they are: control characters, the quote,
// the backslash, the three HTML characters and every non-ASCII byte (which
// must be checked for valid UTF-8 and for U+2028/U+2029).
constexpr std::array<bool, 256> MakeSpecialTable() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  for (int c = 0x80; c < 0x100; ++c) table[c] = true;
  table['"'] = table['\\'] = table['<'] = table['>'] = table['&'] = true;
  return table;
}
constexpr std::array<bool, 256> kSpecial = MakeSpecialTable();

constexpr char kHexDigits[] = "0123456789abcdef";

// HasZeroByte is nonzero when some byte of the word is zero. HasByte XORs the byte into every
// lane, so a lane that matches becomes zero: 0x22 ^ 0x22 = 0 for a quote.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

constexpr uint64_t HasZeroByte(uint64_t word) { return (word - kOnes) & ~word & kHighBits; }
constexpr uint64_t HasByte(uint64_t word, uint8_t byte) {
  return HasZeroByte(word ^ (kOnes * byte));
}

// True when none of the eight bytes at `p` needs attention: the common case
// of plain ASCII text, checked a word at a time.
bool EightPlainBytes(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  // Subtracting 0x20 from each lane borrows into the high bit of any byte below a space. The
  // high-bit mask catches bytes of 0x80 and above.
  const uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighBits;
  return ((word & kHighBits) | below_space | HasByte(word, '"') | HasByte(word, '\\') |
          HasByte(word, '<') | HasByte(word, '>') | HasByte(word, '&')) == 0;
}

void AppendUnicodeEscape(char32_t code, std::string& out) {
  out += "\\u";
  // Four hex digits suffice, because the codes passed here are at most 0xFFFD.
  out += kHexDigits[(code >> 12) & 0xF];
  out += kHexDigits[(code >> 8) & 0xF];
  out += kHexDigits[(code >> 4) & 0xF];
  out += kHexDigits[code & 0xF];
}

}  // namespace

void AppendQuoted(std::string_view text, std::string& out) {
  out += '"';
  size_t clean_start = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (i + 8 <= text.size() && EightPlainBytes(text.data() + i)) {
      i += 8;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!kSpecial[c]) {
      ++i;
      continue;
    }
    size_t consumed = 1;
    const char* escape = nullptr;
    char32_t unicode_escape = 0;
    bool needs_escape = true;
    if (c >= 0x80) {
      const DecodedRune decoded = DecodeRune(text.substr(i));
      consumed = decoded.size;
      if (!decoded.valid) {
        unicode_escape = 0xFFFD;
      } else if (decoded.rune == 0x2028 || decoded.rune == 0x2029) {
        unicode_escape = decoded.rune;
      } else {
        needs_escape = false;
      }
    } else if (c == '"') {
      escape = "\\\"";
    } else if (c == '\\') {
      escape = "\\\\";
    } else if (c == '\n') {
      escape = "\\n";
    } else if (c == '\r') {
      escape = "\\r";
    } else if (c == '\t') {
      escape = "\\t";
    } else {
      unicode_escape = c;  // other control characters and < > &
    }
    if (needs_escape) {
      // The pending run of raw bytes goes out before the escape. clean_start then moves past the
      // escaped bytes.
      out.append(text.substr(clean_start, i - clean_start));
      if (escape != nullptr) {
        out += escape;
      } else {
        AppendUnicodeEscape(unicode_escape, out);
      }
      clean_start = i + consumed;
    }
    i += consumed;
  }
  out.append(text.substr(clean_start));
  out += '"';
}

void JsonWriter::NewLine(size_t depth) {
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

void JsonWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;  // the top-level value
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  // The depth is the number of open containers, so a first-level item is indented two spaces.
  if (indented_) NewLine(has_items_.size());
}

void JsonWriter::Open(char bracket) {
  BeforeValue();
  out_ += bracket;
  has_items_.push_back(false);
}

void JsonWriter::Close(char bracket) {
  const bool had_items = has_items_.back();
  has_items_.pop_back();
  // An empty container closes right after its bracket as {} or []. Otherwise the bracket goes on a
  // new line at the parent's depth. BeginObject, PlainKey("a"), Int(1), EndObject gives {, then a
  // newline, two spaces and "a": 1, then a newline and }.
  if (indented_ && had_items) NewLine(has_items_.size());
  out_ += bracket;
}

void JsonWriter::PlainKey(std::string_view name) {
  BeforeValue();
  out_ += '"';
  // The name is copied without escaping.
  out_ += name;
  out_ += indented_ ? "\": " : "\":";
  after_key_ = true;
}

void JsonWriter::String(std::string_view text) {
  BeforeValue();
  AppendQuoted(text, out_);
}

void JsonWriter::Int(int64_t value) {
  BeforeValue();
  // 24 bytes hold any int64_t, including the 20 characters of its minimum with the sign.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
}

void JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
}

void JsonWriter::RawValue(std::string_view json_text) {
  BeforeValue();
  out_ += json_text;
}

}  // namespace tolva::json
