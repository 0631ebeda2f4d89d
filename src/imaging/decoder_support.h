// Small pieces that every picture decoder uses: the errors marked with the
// decoding kinds, and a reader that never reads past the end of the bytes.
//
// ByteReader is a cursor over bytes owned by the caller; it is not
// thread-safe, but distinct readers over the same bytes may run on distinct
// threads.
#ifndef TOLVA_IMAGING_DECODER_SUPPORT_H_
#define TOLVA_IMAGING_DECODER_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "imaging/picture_decoder.h"

namespace tolva::imaging {

// "format: what" as a kCorruptPicture error.
Error CorruptPicture(std::string_view format, std::string_view what);

// "format: what" as a kUnsupportedPicture error.
Error UnsupportedPicture(std::string_view format, std::string_view what);

// Reads integers and byte runs from a fixed span. Every read checks the
// remaining length first and fails (returns false, leaving the position
// unchanged) rather than read past the end.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t position() const { return position_; }
  size_t size() const { return bytes_.size(); }
  size_t remaining() const { return bytes_.size() - position_; }

  // Moves to `offset`; false if it lies past the end.
  [[nodiscard]] bool Seek(uint64_t offset);
  // Moves forward `count` bytes; false if fewer remain.
  [[nodiscard]] bool Skip(uint64_t count);

  [[nodiscard]] bool ReadU8(uint8_t* value);
  [[nodiscard]] bool ReadU16Le(uint16_t* value);
  [[nodiscard]] bool ReadU32Le(uint32_t* value);
  [[nodiscard]] bool ReadI32Le(int32_t* value);
  [[nodiscard]] bool ReadU32Be(uint32_t* value);

  // Points `run` at the next `count` bytes and moves past them; false if
  // fewer remain.
  [[nodiscard]] bool ReadSpan(uint64_t count, std::span<const uint8_t>* run);

  // Copies up to `count` bytes to `out` and returns how many were copied:
  // fewer than `count` only at the end. For the libraries' read callbacks.
  size_t ReadSome(void* out, size_t count);

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

}  // namespace tolva::imaging

#endif  // TOLVA_IMAGING_DECODER_SUPPORT_H_
