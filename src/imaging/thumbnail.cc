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
#include "imaging/upright.h"

namespace tolva::imaging {

namespace {

// Rows asked of the decoder at a time: enough to amortise its calls, few
// enough that the band stays in the processor's cache.
constexpr uint32_t kBandRows = 16;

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
  uint32_t rows_read = 0;
  while (!scaler.done()) {
    Result<uint32_t> rows = decoder.ReadRows(band.data(), band_rows);
    if (!rows) return std::unexpected(rows.error());
    if (*rows == 0) {
      return std::unexpected(
          Error::Corruption("the picture ended before its last row").WithKind(kCorruptPicture));
    }
    // A decoder never hands out more rows than the picture has; this keeps
    // the scaler safe even from one that did.
    const uint32_t taken = std::min(*rows, info.height - rows_read);
    scaler.AddRows(band.data(), taken);
    rows_read += taken;
  }

  RgbPicture picture;
  picture.width = *width;
  picture.height = kThumbnailHeight;
  picture.rgb.resize(size_t{picture.width} * picture.height * 3);
  TurnUpright(scaler.canvas().data(), canvas_width, canvas_height, info.orientation, picture);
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
