#include "imaging/format_decoders.h"

namespace tolva::imaging {

Result<std::unique_ptr<PictureDecoder>> OpenJpeg(std::span<const uint8_t>) {
  return std::unexpected(Error::Internal("jpeg decoding is not built yet").WithKind(kUnsupportedPicture));
}

}  // namespace tolva::imaging
