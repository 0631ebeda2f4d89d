/*
 * Walks the stored-frame RGBA canvas once in row order and writes each pixel's three colour bytes
 * to its upright position in out.rgb. Reads are sequential and writes are scattered. The fourth
 * (alpha) byte of each source pixel is never copied.
 */
#include "imaging/upright.h"

namespace tolva::imaging {

void TurnUpright(const uint8_t* canvas, uint32_t width, uint32_t height, Orientation orientation,
                 RgbPicture& out) {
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
        // The axis-swapping cases map source column x to upright row v, so out must be height
        // pixels wide. For example, on a 4x2 canvas with kRotate90Clockwise, pixel x=3, y=0 lands
        // at u=1, v=3 of a 2x4 out.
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

}  // namespace tolva::imaging
