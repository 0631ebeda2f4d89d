// The import pipeline: decode, scale onto the thumbnail canvas while rows
// arrive, turn upright, encode.
//
// The scaler works in the stored picture's frame: it scales stored rows
// first and stored columns second, and only the finished canvas is turned
// upright. Catmull-Rom scaling commutes with mirroring and transposing
// (each axis's weights are symmetric about the pixel centres, and the sum
// over both axes is the same in either order), so this equals turning the
// picture first and scaling it after; for the orientations that swap axes
// the first pass then runs along the upright picture's vertical axis. It
// spares holding the decoded picture, which turning it first would need.
#include "imaging/thumbnail.h"

#include <algorithm>

#include "imaging/scaler.h"

namespace tolva::imaging {

namespace {

// Rows asked of the decoder at a time: enough to amortise its calls, few
// enough that the band stays in the processor's cache.
constexpr uint32_t kBandRows = 16;

// Copies the canvas (stored frame, RGBA) into `out` (upright, RGB),
// turning it by `orientation` and dropping alpha: the colour is
// premultiplied, so what was transparent comes out black.
void TurnUpright(const std::vector<uint8_t>& canvas, uint32_t width, uint32_t height,
                 Orientation orientation, RgbPicture& out) {
  const size_t out_width = out.width;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = &canvas[size_t{y} * width * 4];
    for (uint32_t x = 0; x < width; ++x, src += 4) {
      size_t u = x, v = y;  // upright column and row
      switch (orientation) {
        case Orientation::kNormal:
          break;
        case Orientation::kMirrorHorizontal:
          u = width - 1 - x;
          break;
        case Orientation::kRotate180:
          u = width - 1 - x;
          v = height - 1 - y;
          break;
        case Orientation::kMirrorVertical:
          v = height - 1 - y;
          break;
        case Orientation::kTranspose:
          u = y;
          v = x;
          break;
        case Orientation::kRotate90Clockwise:
          u = height - 1 - y;
          v = x;
          break;
        case Orientation::kTransverse:
          u = height - 1 - y;
          v = width - 1 - x;
          break;
        case Orientation::kRotate90CounterClockwise:
          u = y;
          v = width - 1 - x;
          break;
      }
      uint8_t* dst = &out.rgb[(v * out_width + u) * 3];
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }
}

}  // namespace

Result<uint32_t> ThumbnailWidth(uint32_t upright_width, uint32_t upright_height) {
  const double width = static_cast<double>(upright_width) * kThumbnailHeight / upright_height;
  if (!(width >= 1) || width > kMaxJpegSide) {
    return std::unexpected(Error::InvalidArgument("a " + std::to_string(upright_width) + "x" +
                                                  std::to_string(upright_height) +
                                                  " picture makes no thumbnail 300 pixels high")
                               .WithKind(kThumbnailOutOfRange));
  }
  return static_cast<uint32_t>(width);
}

Result<RgbPicture> RenderThumbnail(PictureDecoder& decoder) {
  const PictureInfo info = decoder.info();
  const bool swaps = SwapsAxes(info.orientation);
  Result<uint32_t> width =
      ThumbnailWidth(swaps ? info.height : info.width, swaps ? info.width : info.height);
  if (!width) return std::unexpected(width.error());
  // The canvas in the stored frame.
  const uint32_t canvas_width = swaps ? kThumbnailHeight : *width;
  const uint32_t canvas_height = swaps ? *width : kThumbnailHeight;

  PictureScaler scaler(info.width, info.height, canvas_width, canvas_height,
                       info.has_alpha && !info.alpha_premultiplied);
  const size_t stride = size_t{info.width} * kBytesPerPixel;
  std::vector<uint8_t> band(stride * std::min(kBandRows, info.height));
  const uint32_t band_rows = static_cast<uint32_t>(band.size() / stride);
  while (!scaler.done()) {
    Result<uint32_t> rows = decoder.ReadRows(band.data(), band_rows);
    if (!rows) return std::unexpected(rows.error());
    if (*rows == 0) {
      return std::unexpected(
          Error::Corruption("the picture ended before its last row").WithKind(kCorruptPicture));
    }
    for (uint32_t r = 0; r < *rows && !scaler.done(); ++r) scaler.AddRow(&band[r * stride]);
  }

  RgbPicture picture;
  picture.width = *width;
  picture.height = kThumbnailHeight;
  picture.rgb.resize(size_t{picture.width} * picture.height * 3);
  TurnUpright(scaler.canvas(), canvas_width, canvas_height, info.orientation, picture);
  return picture;
}

Result<ImportedPicture> ImportPicture(std::span<const uint8_t> bytes) {
  Result<std::unique_ptr<PictureDecoder>> decoder = OpenPicture(bytes);
  if (!decoder) return std::unexpected(decoder.error());
  const PictureInfo& info = (*decoder)->info();
  ImportedPicture imported;
  imported.width = SwapsAxes(info.orientation) ? info.height : info.width;
  imported.height = SwapsAxes(info.orientation) ? info.width : info.height;
  Result<RgbPicture> thumbnail = RenderThumbnail(**decoder);
  if (!thumbnail) return std::unexpected(thumbnail.error());
  Result<std::string> jpeg = EncodeJpeg(*thumbnail, 85);
  if (!jpeg) return std::unexpected(jpeg.error());
  imported.thumbnail_jpeg = std::move(*jpeg);
  return imported;
}

}  // namespace tolva::imaging
