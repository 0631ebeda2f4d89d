#include "imaging/scaler.h"

#include <emmintrin.h>

#include <algorithm>
#include <cassert>

namespace tolva::imaging {

namespace {

// Widens `count` RGBA pixels to floats, premultiplying when asked.
void WidenRow(const uint8_t* src, uint32_t count, bool premultiply, Float4* out) {
  const __m128i zero = _mm_setzero_si128();
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
    const __m128i low = _mm_unpacklo_epi8(pixels, zero);
    const __m128i high = _mm_unpackhi_epi8(pixels, zero);
    out[i] = reinterpret_cast<Float4>(_mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)));
    out[i + 1] = reinterpret_cast<Float4>(_mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)));
    out[i + 2] = reinterpret_cast<Float4>(_mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)));
    out[i + 3] = reinterpret_cast<Float4>(_mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)));
  }
  for (; i < count; ++i) {
    const uint8_t* p = src + 4 * i;
    out[i] = Float4{float(p[0]), float(p[1]), float(p[2]), float(p[3])};
  }
  if (!premultiply) return;
  for (i = 0; i < count; ++i) {
    const float alpha = out[i][3] * (1.0f / 255);
    out[i] *= Float4{alpha, alpha, alpha, 1.0f};
  }
}

// One row of the horizontal pass: `out[x]` is the weighted sum of the
// source pixels of destination pixel x. The two sums hide the latency of
// the additions.
void ScaleRow(const Float4* row, const AxisWeights& axis, Float4* out) {
  const uint32_t width = static_cast<uint32_t>(axis.first.size());
  const uint32_t taps = axis.taps;
  const float* weights = axis.weights.data();
  for (uint32_t x = 0; x < width; ++x, weights += taps) {
    const Float4* p = row + axis.first[x];
    Float4 even = {0, 0, 0, 0};
    Float4 odd = {0, 0, 0, 0};
    for (uint32_t t = 0; t < taps; t += 2) {
      even += p[t] * weights[t];
      odd += p[t + 1] * weights[t + 1];
    }
    out[x] = even + odd;
  }
}

}  // namespace

PictureScaler::PictureScaler(uint32_t source_width, uint32_t source_height, uint32_t canvas_width,
                             uint32_t canvas_height, bool premultiply)
    : source_width_(source_width),
      source_height_(source_height),
      canvas_width_(canvas_width),
      premultiply_(premultiply),
      horizontal_(MakeAxisWeights(source_width, canvas_width)),
      vertical_(MakeAxisWeights(source_height, canvas_height)),
      row_(size_t{source_width} + horizontal_.taps, Float4{0, 0, 0, 0}),
      ring_rows_(vertical_.taps),
      ring_(size_t{ring_rows_} * canvas_width, Float4{0, 0, 0, 0}),
      sum_(canvas_width),
      canvas_(size_t{canvas_width} * canvas_height * 4) {}

void PictureScaler::AddRow(const uint8_t* rgba) {
  assert(rows_in_ < source_height_);
  WidenRow(rgba, source_width_, premultiply_, row_.data());
  ScaleRow(row_.data(), horizontal_, &ring_[size_t{rows_in_ % ring_rows_} * canvas_width_]);
  const uint32_t row = rows_in_++;
  const uint32_t canvas_height = static_cast<uint32_t>(vertical_.first.size());
  while (rows_out_ < canvas_height && vertical_.last[rows_out_] <= row) EmitRow(rows_out_++);
}

void PictureScaler::EmitRow(uint32_t y) {
  const uint32_t first = vertical_.first[y];
  const uint32_t count = vertical_.last[y] - first + 1;
  const float* weights = &vertical_.weights[size_t{y} * vertical_.taps];
  Float4* sum = sum_.data();
  for (uint32_t t = 0; t < count; ++t) {
    const Float4* source = &ring_[size_t{(first + t) % ring_rows_} * canvas_width_];
    const float w = weights[t];
    if (t == 0) {
      for (uint32_t x = 0; x < canvas_width_; ++x) sum[x] = source[x] * w;
    } else {
      for (uint32_t x = 0; x < canvas_width_; ++x) sum[x] += source[x] * w;
    }
  }
  // Round to the nearest, clamp to 0..255, and keep colour within alpha as
  // premultiplied pixels must be.
  uint8_t* out = &canvas_[size_t{y} * canvas_width_ * 4];
  const __m128 low = _mm_setzero_ps();
  const __m128 high = _mm_set1_ps(255.0f);
  for (uint32_t x = 0; x < canvas_width_; ++x) {
    __m128 v = _mm_min_ps(_mm_max_ps(reinterpret_cast<__m128>(sum[x]), low), high);
    v = _mm_cvtepi32_ps(_mm_cvtps_epi32(v));
    const __m128 alpha = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    v = _mm_min_ps(v, alpha);
    const __m128i words = _mm_packs_epi32(_mm_cvtps_epi32(v), _mm_setzero_si128());
    const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    __builtin_memcpy(out + 4 * x, &bytes, 4);
  }
}

}  // namespace tolva::imaging
