#include "imaging/scaler.h"

#include <immintrin.h>

#include <algorithm>
#include <cassert>

namespace tolva::imaging {

namespace {

// Two RGBA pixels in one 256-bit register: the same column of two rows.
// Where the processor lacks AVX the compiler splits each operation in two.
using Float8 = float __attribute__((vector_size(32)));

// The hot loops are built twice, for the x86-64 baseline (SSE2) and for
// processors with AVX2 and FMA; the first scaler made picks one.
#define TOLVA_INLINE inline __attribute__((always_inline))
#define TOLVA_AVX2 __attribute__((target("avx2,fma")))

// Widens `count` RGBA pixels of two rows to floats, interleaved column by
// column (row a's pixel, then row b's): the SSE2 version.
void WidenRowsSse2(const uint8_t* a, const uint8_t* b, uint32_t count, float* out) {
  const __m128i zero = _mm_setzero_si128();
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4 * i));
    const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4 * i));
    // a0 b0 a1 b1 and a2 b2 a3 b3, then each widened to 16 and 32 bits.
    const __m128i pairs[2] = {_mm_unpacklo_epi32(pa, pb), _mm_unpackhi_epi32(pa, pb)};
    for (int h = 0; h < 2; ++h) {
      const __m128i low = _mm_unpacklo_epi8(pairs[h], zero);
      const __m128i high = _mm_unpackhi_epi8(pairs[h], zero);
      float* o = out + 8 * i + 16 * h;
      _mm_storeu_ps(o, _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)));
      _mm_storeu_ps(o + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)));
      _mm_storeu_ps(o + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)));
      _mm_storeu_ps(o + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)));
    }
  }
  for (; i < count; ++i) {
    for (int c = 0; c < 4; ++c) {
      out[8 * i + c] = a[4 * i + c];
      out[8 * i + 4 + c] = b[4 * i + c];
    }
  }
}

// The same with AVX2, which widens eight bytes to eight floats at once.
TOLVA_AVX2 void WidenRowsAvx2(const uint8_t* a, const uint8_t* b, uint32_t count, float* out) {
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4 * i));
    const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4 * i));
    const __m128i low = _mm_unpacklo_epi32(pa, pb);
    const __m128i high = _mm_unpackhi_epi32(pa, pb);
    float* o = out + 8 * i;
    _mm256_storeu_ps(o, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(low)));
    _mm256_storeu_ps(o + 8, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(low, 8))));
    _mm256_storeu_ps(o + 16, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(high)));
    _mm256_storeu_ps(o + 24, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(high, 8))));
  }
  for (; i < count; ++i) {
    for (int c = 0; c < 4; ++c) {
      out[8 * i + c] = a[4 * i + c];
      out[8 * i + 4 + c] = b[4 * i + c];
    }
  }
}

// Premultiplies the colour of `count` widened pixels by their alpha.
void Premultiply(float* pixels, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const float alpha = pixels[4 * i + 3] * (1.0f / 255);
    for (int c = 0; c < 3; ++c) pixels[4 * i + c] *= alpha;
  }
}

// The horizontal pass over two widened rows: destination pixel x of each
// is the weighted sum of its source pixels. Four sums run side by side so
// that the additions' latency hides behind each other.
TOLVA_INLINE void ScaleRows(const Float4* rows, const AxisWeights& axis, Float4* out_a,
                            Float4* out_b) {
  const Float8* pairs = reinterpret_cast<const Float8*>(rows);
  const uint32_t width = static_cast<uint32_t>(axis.first.size());
  const uint32_t taps = axis.taps;
  const float* w = axis.weights.data();
  for (uint32_t x = 0; x < width; ++x) {
    const Float8* p = pairs + axis.first[x];
    Float8 s0 = {}, s1 = {}, s2 = {}, s3 = {};
    for (const float* end = w + taps; w != end; w += 4, p += 4) {
      s0 += p[0] * w[0];
      s1 += p[1] * w[1];
      s2 += p[2] * w[2];
      s3 += p[3] * w[3];
    }
    const Float8 sum = (s0 + s1) + (s2 + s3);
    out_a[x] = Float4{sum[0], sum[1], sum[2], sum[3]};
    out_b[x] = Float4{sum[4], sum[5], sum[6], sum[7]};
  }
}

// sum[i] = w * source[i] for the first row of the vertical pass, and
// sum[i] += w * source[i] for the others.
TOLVA_INLINE void WeighRow(const float* __restrict source, float w, bool first, uint32_t count,
                           float* __restrict sum) {
  if (first) {
    for (uint32_t i = 0; i < count; ++i) sum[i] = source[i] * w;
  } else {
    for (uint32_t i = 0; i < count; ++i) sum[i] += source[i] * w;
  }
}

void ScaleRowsSse2(const Float4* rows, const AxisWeights& axis, Float4* out_a, Float4* out_b) {
  ScaleRows(rows, axis, out_a, out_b);
}
TOLVA_AVX2 void ScaleRowsAvx2(const Float4* rows, const AxisWeights& axis, Float4* out_a,
                              Float4* out_b) {
  ScaleRows(rows, axis, out_a, out_b);
}
void WeighRowSse2(const float* source, float w, bool first, uint32_t count, float* sum) {
  WeighRow(source, w, first, count, sum);
}
TOLVA_AVX2 void WeighRowAvx2(const float* source, float w, bool first, uint32_t count, float* sum) {
  WeighRow(source, w, first, count, sum);
}

struct Kernels {
  void (*widen)(const uint8_t*, const uint8_t*, uint32_t, float*);
  void (*scale)(const Float4*, const AxisWeights&, Float4*, Float4*);
  void (*weigh)(const float*, float, bool, uint32_t, float*);
};

constexpr Kernels kSse2Kernels = {WidenRowsSse2, ScaleRowsSse2, WeighRowSse2};
constexpr Kernels kAvx2Kernels = {WidenRowsAvx2, ScaleRowsAvx2, WeighRowAvx2};

bool g_baseline_only = false;

const Kernels& PickKernels() {
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return avx2 && !g_baseline_only ? kAvx2Kernels : kSse2Kernels;
}

}  // namespace

void UseBaselineScalerForTesting(bool baseline_only) { g_baseline_only = baseline_only; }

PictureScaler::PictureScaler(uint32_t source_width, uint32_t source_height, uint32_t canvas_width,
                             uint32_t canvas_height, bool premultiply)
    : source_width_(source_width),
      source_height_(source_height),
      canvas_width_(canvas_width),
      premultiply_(premultiply),
      horizontal_(MakeAxisWeights(source_width, canvas_width)),
      vertical_(MakeAxisWeights(source_height, canvas_height)),
      rows_(2 * (size_t{source_width} + horizontal_.taps), Float4{0, 0, 0, 0}),
      // Two rows arrive at once, so the oldest a canvas row needs may be
      // one more behind.
      ring_rows_(vertical_.taps + 1),
      ring_(size_t{ring_rows_} * canvas_width, Float4{0, 0, 0, 0}),
      sum_(canvas_width),
      canvas_(size_t{canvas_width} * canvas_height * 4) {}

void PictureScaler::AddRows(const uint8_t* rgba, uint32_t count) {
  assert(count <= source_height_ - rows_in_);
  const size_t stride = size_t{source_width_} * 4;
  const Kernels& kernels = PickKernels();
  for (uint32_t i = 0; i < count; i += 2) {
    // An odd last row is scaled twice over, the copy thrown away.
    const uint32_t pair = std::min(2u, count - i);
    const uint8_t* a = rgba + i * stride;
    const uint8_t* b = pair == 2 ? a + stride : a;
    float* widened = reinterpret_cast<float*>(rows_.data());
    kernels.widen(a, b, source_width_, widened);
    if (premultiply_) Premultiply(widened, 2 * source_width_);
    Float4* out_a = &ring_[size_t{rows_in_ % ring_rows_} * canvas_width_];
    Float4* out_b =
        pair == 2 ? &ring_[size_t{(rows_in_ + 1) % ring_rows_} * canvas_width_] : sum_.data();
    kernels.scale(rows_.data(), horizontal_, out_a, out_b);
    rows_in_ += pair;
    const uint32_t canvas_height = static_cast<uint32_t>(vertical_.first.size());
    while (rows_out_ < canvas_height && vertical_.last[rows_out_] < rows_in_) EmitRow(rows_out_++);
  }
}

void PictureScaler::EmitRow(uint32_t y) {
  const uint32_t first = vertical_.first[y];
  const uint32_t count = vertical_.last[y] - first + 1;
  const float* weights = &vertical_.weights[size_t{y} * vertical_.taps];
  float* sum = reinterpret_cast<float*>(sum_.data());
  const Kernels& kernels = PickKernels();
  for (uint32_t t = 0; t < count; ++t) {
    const Float4* source = &ring_[size_t{(first + t) % ring_rows_} * canvas_width_];
    kernels.weigh(reinterpret_cast<const float*>(source), weights[t], t == 0, canvas_width_ * 4,
                  sum);
  }
  // Round to the nearest, clamp to 0..255, and keep colour within alpha as
  // premultiplied pixels must be.
  uint8_t* out = &canvas_[size_t{y} * canvas_width_ * 4];
  const __m128 low = _mm_setzero_ps();
  const __m128 high = _mm_set1_ps(255.0f);
  for (uint32_t x = 0; x < canvas_width_; ++x) {
    __m128 v = _mm_min_ps(_mm_max_ps(reinterpret_cast<__m128>(sum_[x]), low), high);
    v = _mm_cvtepi32_ps(_mm_cvtps_epi32(v));
    const __m128 alpha = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    v = _mm_min_ps(v, alpha);
    const __m128i words = _mm_packs_epi32(_mm_cvtps_epi32(v), _mm_setzero_si128());
    const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    __builtin_memcpy(out + 4 * x, &bytes, 4);
  }
}

}  // namespace tolva::imaging
