// The thumbnail of a picture: 300 pixels high, as wide as keeps the upright
// picture's proportions (width x 300 / height, truncated), scaled with the
// Catmull-Rom cubic kernel onto a transparent black canvas and encoded as a
// baseline JPEG (quality 85, 4:2:0), the alpha channel dropped so that
// transparent parts come out black.
#ifndef TOLVA_IMAGING_THUMBNAIL_H_
#define TOLVA_IMAGING_THUMBNAIL_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/picture_decoder.h"

namespace tolva::imaging {

inline constexpr uint32_t kThumbnailHeight = 300;
// The widest picture a JPEG can hold.
inline constexpr uint32_t kMaxJpegSide = 65535;

// The thumbnail would be 0 pixels wide or wider than a JPEG can be.
inline constexpr ErrorKind kThumbnailOutOfRange{"thumbnail size out of range"};

// The thumbnail's width for an upright picture of this size, or
// kThumbnailOutOfRange.
[[nodiscard]] Result<uint32_t> ThumbnailWidth(uint32_t upright_width, uint32_t upright_height);

// Colour pixels, 3 bytes each (R, G, B), rows top to bottom.
struct RgbPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;
};

// Reads every row of `decoder`, turns the picture upright by its
// orientation and scales it onto the thumbnail canvas. The size is checked
// before the canvas is allocated.
[[nodiscard]] Result<RgbPicture> RenderThumbnail(PictureDecoder& decoder);

// A baseline JPEG of `picture` at `quality` (1 to 100), 4:2:0.
[[nodiscard]] Result<std::string> EncodeJpeg(const RgbPicture& picture, int quality);

// What an import learns from the uploaded bytes.
struct ImportedPicture {
  uint32_t width = 0;   // upright
  uint32_t height = 0;  // upright
  std::string thumbnail_jpeg;
};

// Decodes `bytes` by content, applies the orientation, and renders and
// encodes the thumbnail (quality 85).
[[nodiscard]] Result<ImportedPicture> ImportPicture(std::span<const uint8_t> bytes);

}  // namespace tolva::imaging

#endif  // TOLVA_IMAGING_THUMBNAIL_H_
