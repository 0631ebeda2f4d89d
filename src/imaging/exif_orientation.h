// The EXIF orientation of a JPEG file: how its stored picture must be
// turned to stand upright. Pure function of the bytes; thread-safe.
#ifndef TOLVA_IMAGING_EXIF_ORIENTATION_H_
#define TOLVA_IMAGING_EXIF_ORIENTATION_H_

#include <cstdint>
#include <span>

#include "imaging/picture_decoder.h"

namespace tolva::imaging {

// Returns the orientation tag (0x0112, a SHORT of value 2 to 8) of the
// first directory (IFD0) of the EXIF block in the first APP1 segment of a
// JPEG file, looked for among the marker segments before the first scan.
// Anything else (no start-of-image marker, no APP1, a first APP1 that is no
// EXIF block, a value out of range, an offset or length out of bounds)
// gives kNormal. Only IFD0 is read, so a directory chain that loops
// cannot make it loop.
Orientation ReadExifOrientation(std::span<const uint8_t> jpeg);

}  // namespace tolva::imaging

#endif  // TOLVA_IMAGING_EXIF_ORIENTATION_H_
