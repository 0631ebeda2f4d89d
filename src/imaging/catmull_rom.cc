/*
 * Builds, for each destination pixel along one axis, the range of source pixels it reads and their
 * normalized Catmull-Rom weights. When shrinking, the kernel is widened by the scale factor so
 * that every source pixel contributes. Each destination pixel's weights are stored in a row of
 * `taps` slots, with unused slots left at zero.
 */
#include "imaging/catmull_rom.h"

#include <algorithm>
#include <cmath>

namespace tolva::imaging {

// The cubic is 1 at t=0 and 0 at t=1 and t=2. For example, (1.5 - 2.5) * 1 + 1 = 0, so samples at
// whole offsets besides the centre weigh nothing.
double CatmullRom(double t) {
  t = std::fabs(t);
  if (t < 1) return (1.5 * t - 2.5) * t * t + 1;
  if (t < 2) return ((-0.5 * t + 2.5) * t - 4) * t + 2;
  return 0;
}

AxisWeights MakeAxisWeights(uint32_t source_size, uint32_t destination_size) {
  const double scale = static_cast<double>(source_size) / destination_size;
  // When shrinking 100 pixels to 50, scale is 2, so the kernel spans 4 source pixels each side;
  // enlarging keeps stretch at 1.
  const double stretch = std::max(scale, 1.0);
  const double support = 2 * stretch;

  struct Run {
    int64_t first;
    std::vector<double> weights;
  };
  std::vector<Run> runs(destination_size);
  size_t most = 1;
  for (uint32_t x = 0; x < destination_size; ++x) {
    // This maps pixel centres onto each other. With scale 2, x = 0 gives centre 0.5.
    const double centre = (x + 0.5) * scale - 0.5;
    int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(centre - support)));
    int64_t last =
        std::min<int64_t>(source_size - 1, static_cast<int64_t>(std::floor(centre + support)));
    std::vector<double> weights;
    double sum = 0;
    for (int64_t i = first; i <= last; ++i) {
      weights.push_back(CatmullRom((i - centre) / stretch));
      sum += weights.back();
    }
    // The kernel is zero at both ends of its support; drop such taps.
    size_t lead = 0;
    while (lead + 1 < weights.size() && weights[lead] == 0) ++lead;
    while (weights.size() > lead + 1 && weights.back() == 0) weights.pop_back();
    weights.erase(weights.begin(), weights.begin() + static_cast<std::ptrdiff_t>(lead));
    first += static_cast<int64_t>(lead);
    // The nearest source pixel lies within half a pixel of the centre and
    // so weighs more than half; the sum is positive.
    for (double& w : weights) w /= sum;
    most = std::max(most, weights.size());
    runs[x] = {first, std::move(weights)};
  }

  AxisWeights axis;
  // This rounds the tap count up to a multiple of four; for example, 5 becomes 8.
  axis.taps = static_cast<uint32_t>((most + 3) & ~size_t{3});
  axis.first.resize(destination_size);
  axis.last.resize(destination_size);
  axis.weights.assign(size_t{destination_size} * axis.taps, 0.0f);
  for (uint32_t x = 0; x < destination_size; ++x) {
    axis.first[x] = static_cast<uint32_t>(runs[x].first);
    axis.last[x] = static_cast<uint32_t>(runs[x].first + runs[x].weights.size() - 1);
    std::copy(runs[x].weights.begin(), runs[x].weights.end(),
              axis.weights.begin() + static_cast<std::ptrdiff_t>(size_t{x} * axis.taps));
  }
  return axis;
}

}  // namespace tolva::imaging
