/*
 * Implements the bounds-checked ByteReader and the two helpers that turn a format name and a text
 * into a "format: what" error marked with a decoding kind. Each read first compares its length
 * with remaining(), so position_ never passes the end of the span and remaining() cannot wrap. A
 * failed read leaves the position where it was.
 */
#include "imaging/decoder_support.h"

#include <cstring>
#include <string>

namespace tolva::imaging {

namespace {

std::string Describe(std::string_view format, std::string_view what) {
  std::string text(format);
  text += ": ";
  text += what;
  return text;
}

}  // namespace

// The corruption base kind is marked kCorruptPicture, while UnsupportedPicture pairs
// InvalidArgument with kUnsupportedPicture.
Error CorruptPicture(std::string_view format, std::string_view what) {
  return Error::Corruption(Describe(format, what)).WithKind(kCorruptPicture);
}

Error UnsupportedPicture(std::string_view format, std::string_view what) {
  return Error::InvalidArgument(Describe(format, what)).WithKind(kUnsupportedPicture);
}

bool ByteReader::Seek(uint64_t offset) {
  // An offset equal to the size is allowed: it puts the cursor at the end, where every later read
  // fails.
  if (offset > bytes_.size()) return false;
  position_ = static_cast<size_t>(offset);
  return true;
}

bool ByteReader::Skip(uint64_t count) {
  // Comparing with remaining() rather than adding to position_ means a huge 64-bit count cannot
  // wrap the sum.
  if (count > remaining()) return false;
  position_ += static_cast<size_t>(count);
  return true;
}

bool ByteReader::ReadU8(uint8_t* value) {
  if (remaining() < 1) return false;
  *value = bytes_[position_++];
  return true;
}

bool ByteReader::ReadU16Le(uint16_t* value) {
  if (remaining() < 2) return false;
  const uint8_t* p = bytes_.data() + position_;
  *value = static_cast<uint16_t>(p[0] | (p[1] << 8));
  position_ += 2;
  return true;
}

bool ByteReader::ReadU32Le(uint32_t* value) {
  if (remaining() < 4) return false;
  const uint8_t* p = bytes_.data() + position_;
  *value = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  position_ += 4;
  return true;
}

bool ByteReader::ReadI32Le(int32_t* value) {
  uint32_t bits;
  if (!ReadU32Le(&bits)) return false;
  *value = static_cast<int32_t>(bits);
  return true;
}

// Most significant byte first, so bytes 00 00 01 02 give 258.
bool ByteReader::ReadU32Be(uint32_t* value) {
  if (remaining() < 4) return false;
  const uint8_t* p = bytes_.data() + position_;
  *value = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
  position_ += 4;
  return true;
}

bool ByteReader::ReadSpan(uint64_t count, std::span<const uint8_t>* run) {
  if (count > remaining()) return false;
  *run = bytes_.subspan(position_, static_cast<size_t>(count));
  position_ += static_cast<size_t>(count);
  return true;
}

size_t ByteReader::ReadSome(void* out, size_t count) {
  // Clamps to what remains, so at the end it returns 0 and leaves the position unchanged.
  const size_t n = count < remaining() ? count : remaining();
  // memcpy is skipped when nothing is copied, since an empty span's data may be null.
  if (n > 0) std::memcpy(out, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

}  // namespace tolva::imaging
