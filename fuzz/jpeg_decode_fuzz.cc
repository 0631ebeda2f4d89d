// Fuzz target: opens arbitrary bytes as a picture, reads every row, and
// renders and encodes the thumbnail; checks that a decoder hands out
// exactly its declared rows and that a thumbnail has the declared size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "imaging/picture_decoder.h"
#include "imaging/thumbnail.h"

namespace {

using tolva::imaging::kBytesPerPixel;
using tolva::imaging::OpenPicture;
using tolva::imaging::PictureDecoder;
using tolva::imaging::PictureInfo;

// Larger pictures decode correctly but slowly; the fuzzer looks for bugs,
// not for the largest picture.
constexpr uint64_t kMaxFuzzPixels = uint64_t{1} << 22;

// True when a JPEG frame header anywhere in `bytes` declares more than
// kMaxFuzzPixels: libjpeg takes the memory for a progressive file of that
// size before the first row, which would only make the fuzzer slow.
bool DeclaresLargeFrame(std::span<const uint8_t> bytes) {
  for (size_t i = 0; i + 9 <= bytes.size(); ++i) {
    if (bytes[i] != 0xFF) continue;
    const uint8_t m = bytes[i + 1];
    if (m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC) continue;
    const uint64_t height = uint64_t{bytes[i + 5]} << 8 | bytes[i + 6];
    const uint64_t width = uint64_t{bytes[i + 7]} << 8 | bytes[i + 8];
    if (width * height > kMaxFuzzPixels) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (DeclaresLargeFrame(bytes)) return 0;
  auto decoder = OpenPicture(bytes);
  if (!decoder) return 0;
  const PictureInfo info = (*decoder)->info();
  if (info.width == 0 || info.height == 0) std::abort();
  if (uint64_t{info.width} * info.height > kMaxFuzzPixels) return 0;

  std::vector<uint8_t> band(size_t{info.width} * kBytesPerPixel * 7);
  uint64_t rows = 0;
  while (true) {
    auto read = (*decoder)->ReadRows(band.data(), 7);
    if (!read) break;
    if (*read > 7) std::abort();
    if (*read == 0) {
      if (rows != info.height) std::abort();
      break;
    }
    rows += *read;
    if (rows > info.height) std::abort();
  }

  auto again = OpenPicture(bytes);
  if (!again) std::abort();  // it opened a moment ago
  const bool swaps = tolva::imaging::SwapsAxes(info.orientation);
  auto width = tolva::imaging::ThumbnailWidth(swaps ? info.height : info.width,
                                              swaps ? info.width : info.height);
  if (!width || *width > 4096) return 0;
  auto thumbnail = tolva::imaging::RenderThumbnail(**again);
  if (!thumbnail) return 0;
  if (thumbnail->width != *width || thumbnail->height != tolva::imaging::kThumbnailHeight ||
      thumbnail->rgb.size() != size_t{*width} * thumbnail->height * 3) {
    std::abort();
  }
  if (!tolva::imaging::EncodeJpeg(*thumbnail, 85)) std::abort();
  return 0;
}
