#include "imaging/format_decoders.h"

namespace tolva::imaging {

Result<std::unique_ptr<PictureDecoder>> OpenBmp(std::span<const uint8_t>) {
  return std::unexpected(Error::Internal("bmp decoding is not built yet").WithKind(kUnsupportedPicture));
}

}  // namespace tolva::imaging
