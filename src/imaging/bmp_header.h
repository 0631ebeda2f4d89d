// The layout of a BMP file as its headers describe it: size, row order,
// pixel format, colour masks, palette and where the pixels start. Reading
// it checks every field against the file's length, so the pixel decoder
// only has to check the pixel data itself.
//
// Accepted: the OS/2 1.x header (12 bytes), the OS/2 2.x header (16 or 64
// bytes) and the Windows headers of 40, 52, 56, 108 and 124 bytes; 1, 2, 4
// and 8 bits a pixel through a palette, 16 and 32 bits through colour masks
// (given or the defaults 5-5-5 and 8-8-8), 24 bits; BI_RLE8 and BI_RLE4.
// Embedded JPEG or PNG, OS/2 Huffman and RLE24, and 64 bits a pixel are
// refused as unsupported. A value no BMP may hold (planes other than 1, a
// negative width, a palette or pixel array that lies past the file's end) is
// refused as corrupt.
//
// Plain data; thread-compatible.
#ifndef TOLVA_IMAGING_BMP_HEADER_H_
#define TOLVA_IMAGING_BMP_HEADER_H_

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "imaging/picture_decoder.h"

namespace tolva::imaging {

inline constexpr char kBmpFormat[] = "BMP";

enum class BmpEncoding : uint8_t {
  kPalette,  // 1, 2, 4 or 8 bits an index into the palette
  kMasks,    // 16, 24 or 32 bits a little-endian value split by the masks
  kRle8,
  kRle4,
};

// One colour mask: where its bits lie in a pixel value.
struct BmpChannel {
  uint32_t mask = 0;
  uint32_t shift = 0;  // of the lowest set bit
  uint32_t max = 0;    // the mask's value shifted down; 0 for an empty mask
};

struct BmpLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  bool top_down = false;
  uint32_t bits_per_pixel = 0;
  BmpEncoding encoding = BmpEncoding::kPalette;
  // Red, green, blue and alpha, for kMasks. Alpha's mask is empty unless
  // the header gives one with BI_BITFIELDS or BI_ALPHABITFIELDS.
  std::array<BmpChannel, 4> channels;
  // Red, green and blue a entry, at most 2^bits_per_pixel entries; empty
  // for kMasks.
  std::vector<std::array<uint8_t, 3>> palette;
  // Where the pixel array starts; at most the file's length.
  uint64_t pixel_offset = 0;
  // Bytes a stored row takes, padding included (uncompressed only).
  uint64_t stride = 0;
};

// Reads the headers and palette of the BMP file `bytes`, checking the size
// with CheckPictureSize. Fails with kCorruptPicture, kUnsupportedPicture or
// kTooManyPixels.
[[nodiscard]] Result<BmpLayout> ReadBmpLayout(std::span<const uint8_t> bytes);

}  // namespace tolva::imaging

#endif  // TOLVA_IMAGING_BMP_HEADER_H_
