// Turning the finished thumbnail canvas upright. The scaler works in the
// stored picture's frame; only its small canvas is turned. Thread-safe.
#ifndef TOLVA_IMAGING_UPRIGHT_H_
#define TOLVA_IMAGING_UPRIGHT_H_

#include <cstdint>

#include "imaging/picture_decoder.h"
#include "imaging/thumbnail.h"

namespace tolva::imaging {

// Copies `canvas` (width x height premultiplied RGBA pixels in the stored
// frame) into `out` (upright RGB, sized by the caller: width x height, or
// height x width when `orientation` swaps axes), turning it by
// `orientation` and dropping alpha: the colour is premultiplied, so what
// was transparent comes out black.
void TurnUpright(const uint8_t* canvas, uint32_t width, uint32_t height, Orientation orientation,
                 RgbPicture& out);

}  // namespace tolva::imaging

#endif  // TOLVA_IMAGING_UPRIGHT_H_
