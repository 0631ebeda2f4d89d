// Fuzz target: reads the EXIF orientation of arbitrary bytes, as they are
// and behind a start-of-image marker (so that the fuzzer need not find the
// marker first); the answer is always one of the eight orientations.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "imaging/exif_orientation.h"

namespace {

void Check(std::span<const uint8_t> bytes) {
  const auto value = static_cast<int>(tolva::imaging::ReadExifOrientation(bytes));
  if (value < 1 || value > 8) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(std::span<const uint8_t>(data, size));
  std::vector<uint8_t> jpeg = {0xFF, 0xD8};
  jpeg.insert(jpeg.end(), data, data + size);
  Check(jpeg);
  return 0;
}
