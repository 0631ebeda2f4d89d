#include "helper/base64.h"

#include <array>
#include <cstdint>

namespace tolva::helper {

namespace {

constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
  return table;
}
constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

Error Base64Error(size_t offset) {
  return Error::InvalidArgument("illegal base64 data at input byte " + std::to_string(offset));
}

}  // namespace

Result<std::string> DecodeBase64(std::string_view text, std::string* decoded_prefix) {
  std::string decoded;
  decoded.reserve(text.size() / 4 * 3);
  // Quantums of four symbols; `padding` counts '=' seen in the current one.
  uint32_t quantum = 0;
  int symbols = 0;
  int padding = 0;
  // Appends the bytes of a quantum completed by its padding.
  auto flush_padded = [&] {
    if (symbols == 2) {
      decoded += static_cast<char>(quantum >> 4);
    } else {
      decoded += static_cast<char>(quantum >> 10);
      decoded += static_cast<char>(quantum >> 2);
    }
  };
  auto fail = [&](size_t offset) -> Result<std::string> {
    // A padded quantum that is complete counts as decoded even when
    // something follows it.
    if (padding > 0 && symbols + padding == 4) flush_padded();
    if (decoded_prefix != nullptr) *decoded_prefix = decoded;
    return std::unexpected(Base64Error(offset));
  };
  size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') continue;
    if (padding > 0) {
      // Only padding may follow padding, up to the end of the quantum.
      if (c != '=' || symbols + padding >= 4) return fail(i);
      ++padding;
      continue;
    }
    if (c == '=') {
      if (symbols < 2) return fail(i);
      padding = 1;
      continue;
    }
    const int8_t value = kDecode[static_cast<unsigned char>(c)];
    if (value < 0) return fail(i);
    quantum = quantum << 6 | static_cast<uint32_t>(value);
    if (++symbols == 4) {
      decoded += static_cast<char>(quantum >> 16);
      decoded += static_cast<char>(quantum >> 8);
      decoded += static_cast<char>(quantum);
      quantum = 0;
      symbols = 0;
    }
  }
  if (padding > 0) {
    if (symbols + padding != 4) return fail(text.size());
    flush_padded();
  } else if (symbols != 0) {
    return fail(text.size());
  }
  return decoded;
}

}  // namespace tolva::helper
