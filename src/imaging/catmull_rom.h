// The weights with which the Catmull-Rom cubic (B = 0, C = 1/2) resamples
// one axis of a picture: for each destination pixel, a run of consecutive
// source pixels and their weights. Immutable once made; thread-safe.
#ifndef TOLVA_IMAGING_CATMULL_ROM_H_
#define TOLVA_IMAGING_CATMULL_ROM_H_

#include <cstdint>
#include <vector>

namespace tolva::imaging {

// The kernel itself: 1.5|t|^3 - 2.5|t|^2 + 1 below 1, -0.5|t|^3 + 2.5|t|^2
// - 4|t| + 2 below 2, else 0.
double CatmullRom(double t);

// Resampling weights for one axis from `source_size` to `destination_size`
// pixels (both at least 1).
//
// The centre of destination pixel x lies at (x + 0.5) * s - 0.5 in source
// pixels, s = source_size / destination_size. When shrinking, the kernel is
// stretched by s so that every source pixel counts; source pixels outside
// the picture are not taken and the weights of those taken are scaled to
// sum to one.
//
// Every destination pixel gets `taps` weights (the most any of them needs,
// rounded up to a multiple of four so that a loop may take four at a
// time), the unused
// ones zero; its run starts at first[x] and may reach up to `taps` - 1
// pixels past the last source pixel, where the weights are zero: a reader
// pads its rows with that many zero pixels.
struct AxisWeights {
  uint32_t taps = 0;
  std::vector<uint32_t> first;  // one per destination pixel
  std::vector<float> weights;   // `taps` per destination pixel
  // The last source pixel with a non-zero weight, per destination pixel;
  // non-decreasing in x.
  std::vector<uint32_t> last;
};

AxisWeights MakeAxisWeights(uint32_t source_size, uint32_t destination_size);

}  // namespace tolva::imaging

#endif  // TOLVA_IMAGING_CATMULL_ROM_H_
