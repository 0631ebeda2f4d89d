#include "imaging/thumbnail.h"

namespace tolva::imaging {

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

Result<RgbPicture> RenderThumbnail(PictureDecoder&) {
  return std::unexpected(Error::Internal("the thumbnail scaler is not built yet"));
}

Result<std::string> EncodeJpeg(const RgbPicture&, int) {
  return std::unexpected(Error::Internal("the JPEG encoder is not built yet"));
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
