#include "imaging/format_decoders.h"

namespace tolva::imaging {

Result<std::unique_ptr<PictureDecoder>> OpenGif(std::span<const uint8_t>) {
  return std::unexpected(Error::Internal("gif decoding is not built yet").WithKind(kUnsupportedPicture));
}

}  // namespace tolva::imaging
