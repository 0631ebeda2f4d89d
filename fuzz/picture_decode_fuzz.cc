// Fuzz target: opens arbitrary bytes with one picture decoder and reads
// every row. The build compiles this file once per format, naming the
// opener in TOLVA_FUZZ_OPEN (OpenPng, OpenGif, OpenBmp or OpenTiff). Beyond
// the sanitizers, it checks the decoder's contract: failures carry a
// decoding kind, the size is within bounds, and exactly `height` rows come
// out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "imaging/format_decoders.h"
#include "imaging/picture_decoder.h"

namespace {

using tolva::Error;
using namespace tolva::imaging;

// Pictures past this many pixels are opened but not read: decoding them
// takes long and reaches no code that a smaller one does not.
constexpr uint64_t kMaxReadPixels = uint64_t{1} << 22;
constexpr uint32_t kBand = 16;

void CheckKind(const Error& error) {
  if (!error.Is(kCorruptPicture) && !error.Is(kUnsupportedPicture) && !error.Is(kTooManyPixels)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto decoder = TOLVA_FUZZ_OPEN(std::span<const uint8_t>(data, size));
  if (!decoder) {
    CheckKind(decoder.error());
    return 0;
  }
  const PictureInfo& info = (*decoder)->info();
  const uint64_t pixels = uint64_t{info.width} * info.height;
  if (info.width == 0 || info.height == 0 || pixels > kMaxPicturePixels) std::abort();
  if (pixels > kMaxReadPixels) return 0;
  std::vector<uint8_t> rows(size_t{info.width} * kBytesPerPixel * kBand);
  uint64_t done = 0;
  while (true) {
    auto got = (*decoder)->ReadRows(rows.data(), kBand);
    if (!got) {
      CheckKind(got.error());
      return 0;
    }
    if (*got == 0) break;
    if (*got > kBand) std::abort();
    done += *got;
  }
  if (done != info.height) std::abort();
  return 0;
}
