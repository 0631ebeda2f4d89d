// Picture decoding, recognised by content: JPEG, PNG, GIF (first frame),
// BMP and TIFF (both byte orders). Everything else, WebP included, is
// refused with kUnsupportedPicture.
//
// A decoder hands its pixels out a band of rows at a time, in the order the
// picture stores them (top row first), so that a consumer (the thumbnail
// scaler) can work on rows while they are still in the processor's cache
// and need not hold the whole picture. Pixels are 8-bit RGBA with straight
// alpha unless the picture stores its colour premultiplied (a TIFF with
// associated alpha), which PictureInfo says; a picture without transparency
// gives alpha 255.
//
// Failures carry one of the kinds below, tested with Error::Is; their texts
// are for the console only. The header is checked before any pixel memory
// is taken: a picture that declares more than kMaxPicturePixels, or zero
// rows or columns, is refused at once.
//
// A decoder reads from the bytes it was opened on, which must outlive it.
// Not thread-safe; distinct decoders run on distinct threads freely.
#ifndef TOLVA_IMAGING_PICTURE_DECODER_H_
#define TOLVA_IMAGING_PICTURE_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "helper/error.h"

namespace tolva::imaging {

// The bytes are no picture of a decodable format.
inline constexpr ErrorKind kUnsupportedPicture{"unsupported picture format"};
// The bytes start as a decodable format but are truncated or damaged.
inline constexpr ErrorKind kCorruptPicture{"corrupt picture data"};
// The picture declares more pixels than kMaxPicturePixels.
inline constexpr ErrorKind kTooManyPixels{"too many pixels"};

// The largest picture decoded: 2^27 pixels (128 Mi, e.g. 16384 x 8192).
// An import holds at most the decoded picture (4 bytes a pixel) and one
// intermediate of the same order, so 8 bytes a pixel, 1 GiB at this limit;
// ten concurrent imports then need about 10.7 GB of the machine's 24 GiB,
// leaving more than half to everything else.
inline constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 27;

// EXIF orientation values (the standard's numbering). Only JPEG pictures
// carry one; every other format, and every JPEG without a valid tag, is
// kNormal.
enum class Orientation : uint8_t {
  kNormal = 1,
  kMirrorHorizontal = 2,
  kRotate180 = 3,
  kMirrorVertical = 4,
  kTranspose = 5,
  kRotate90Clockwise = 6,
  kTransverse = 7,
  kRotate90CounterClockwise = 8,
};

// True for the orientations that swap width and height (5 to 8).
constexpr bool SwapsAxes(Orientation orientation) {
  return static_cast<uint8_t>(orientation) >= 5;
}

struct PictureInfo {
  // The stored size, before orientation. Both at least 1, and their product
  // at most kMaxPicturePixels.
  uint32_t width = 0;
  uint32_t height = 0;
  // False only when every pixel is known to be opaque (alpha 255), so a
  // consumer may skip the alpha channel.
  bool has_alpha = true;
  // True when the rows carry colour already multiplied by alpha.
  bool alpha_premultiplied = false;
  // How the stored picture must be turned to stand upright.
  Orientation orientation = Orientation::kNormal;
};

inline constexpr size_t kBytesPerPixel = 4;

class PictureDecoder {
 public:
  virtual ~PictureDecoder() = default;

  const PictureInfo& info() const { return info_; }

  // Decodes the next rows, at most `max_rows` (at least 1), into `rows`:
  // consecutive rows of info().width * kBytesPerPixel bytes each. Returns
  // how many rows were written; 0 only after the last row. A damaged
  // stream fails with kCorruptPicture (never a picture filled with grey);
  // after a failure the decoder must not be used again.
  [[nodiscard]] virtual Result<uint32_t> ReadRows(uint8_t* rows, uint32_t max_rows) = 0;

 protected:
  PictureInfo info_;
};

// Recognises the format of `bytes` by its first bytes, reads its header and
// returns a decoder positioned at the first row. `bytes` must outlive the
// decoder.
[[nodiscard]] Result<std::unique_ptr<PictureDecoder>> OpenPicture(std::span<const uint8_t> bytes);

}  // namespace tolva::imaging

#endif  // TOLVA_IMAGING_PICTURE_DECODER_H_
