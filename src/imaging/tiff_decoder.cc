#include "imaging/format_decoders.h"

namespace tolva::imaging {

Result<std::unique_ptr<PictureDecoder>> OpenTiff(std::span<const uint8_t>) {
  return std::unexpected(Error::Internal("tiff decoding is not built yet").WithKind(kUnsupportedPicture));
}

}  // namespace tolva::imaging
