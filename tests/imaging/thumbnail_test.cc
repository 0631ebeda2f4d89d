/*
 * Tests the thumbnail and import path. FakeDecoder stands in for a real decoder and hands RGBA
 * rows to RenderThumbnail; the size tests check a 300-row output whose width follows the upright
 * aspect ratio. DirectThumbnail recomputes the whole thumbnail in double precision with the same
 * cubic kernel, and the scaler's output must match it within 1 in every byte. The ImportPicture
 * tests build JPEGs with MakeJpeg and WithExifOrientation and decode the resulting thumbnail_jpeg
 * with DecodeJpeg. UseBaselineScalerForTesting switches shared scaler state, so
 * EqualsTheDirectFormula sets it back to false when it ends.
 */
#include "imaging/thumbnail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "imaging/jpeg_test_util.h"
#include "imaging/scaler.h"

namespace tolva::imaging {
namespace {

using testing::DecodeJpeg;
using testing::MakeJpeg;

// Hands out given RGBA rows, a few at a time, and counts the calls.
class FakeDecoder final : public PictureDecoder {
 public:
  // An empty `rgba` is filled with 128 in every channel, alpha included. The Sizes test relies on
  // this flat grey picture.
  FakeDecoder(uint32_t width, uint32_t height, std::vector<uint8_t> rgba, bool has_alpha = true,
              bool premultiplied = false, Orientation orientation = Orientation::kNormal)
      : rgba_(std::move(rgba)) {
    info_ = {width, height, has_alpha, premultiplied, orientation};
    if (rgba_.empty()) rgba_.assign(size_t{width} * height * 4, 128);
  }

  // Returns at most 3 rows whatever `max_rows` allows, so callers must loop and cope with short
  // reads. Once every row is handed out, count is 0 and nothing is copied. calls_ counts every
  // call, including those that return 0.
  Result<uint32_t> ReadRows(uint8_t* rows, uint32_t max_rows) override {
    ++calls_;
    // With a height of 7, the calls return 3, 3, 1 and then 0.
    const uint32_t count = std::min({max_rows, info_.height - next_row_, 3u});
    const size_t stride = size_t{info_.width} * 4;
    std::memcpy(rows, &rgba_[next_row_ * stride], count * stride);
    next_row_ += count;
    return count;
  }

  int calls() const { return calls_; }

 private:
  std::vector<uint8_t> rgba_;
  uint32_t next_row_ = 0;
  int calls_ = 0;
};

// Upright width is the upright width × 300 / upright height: 1200 × 800 gives 450, and 1001 × 3000
// gives 100 (100.1 is not rounded up). A width of 65,400 is accepted and 65,700 is refused, so the
// upper limit lies between them; 0.3 is refused at the low end.
TEST(RenderThumbnail, Sizes) {
  const struct {
    uint32_t width, height;
    Orientation orientation;
    uint32_t thumbnail_width;  // 0: refused
  } cases[] = {
      {1, 1, Orientation::kNormal, 300},
      {100, 50, Orientation::kNormal, 600},
      {1200, 800, Orientation::kNormal, 450},
      {1001, 3000, Orientation::kNormal, 100},
      {50, 100, Orientation::kRotate90Clockwise, 600},  // upright 100 x 50
      {3000, 1001, Orientation::kTranspose, 100},
      {4000, 1, Orientation::kNormal, 0},  // 1,200,000 wide
      {1, 1000, Orientation::kNormal, 0},  // 0.3 wide
      {1, 4000, Orientation::kRotate90CounterClockwise, 0},
      {219, 1, Orientation::kNormal, 0},  // 65,700 wide
      {218, 1, Orientation::kNormal, 65400},
  };
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " turned " +
                             std::to_string(static_cast<int>(c.orientation));
    FakeDecoder decoder(c.width, c.height, {}, false, false, c.orientation);
    Result<RgbPicture> thumbnail = RenderThumbnail(decoder);
    if (c.thumbnail_width == 0) {
      ASSERT_FALSE(thumbnail.has_value()) << name;
      EXPECT_TRUE(thumbnail.error().Is(kThumbnailOutOfRange)) << name;
      // The refusal must come from the declared size alone, before any ReadRows call. A rendering
      // that read rows first and refused afterwards would fail here.
      EXPECT_EQ(decoder.calls(), 0) << name << ": refused only after decoding";
      continue;
    }
    ASSERT_TRUE(thumbnail.has_value()) << name << ": " << thumbnail.error().message();
    EXPECT_EQ(thumbnail->width, c.thumbnail_width) << name;
    EXPECT_EQ(thumbnail->height, 300u) << name;
    ASSERT_EQ(thumbnail->rgb.size(), size_t{c.thumbnail_width} * 300 * 3) << name;
    // A flat picture stays flat, whatever the scale.
    EXPECT_TRUE(std::all_of(thumbnail->rgb.begin(), thumbnail->rgb.end(), [](uint8_t v) {
      return v == 128;
    })) << name;
  }
}

// The upright picture's pixel (u, v), read from the stored picture.
const uint8_t* UprightPixel(const std::vector<uint8_t>& stored, uint32_t width, uint32_t height,
                            Orientation orientation, uint32_t u, uint32_t v) {
  // `width` and `height` are the stored sizes, and (u, v) is the upright coordinate. Example for
  // kRotate90Clockwise with a stored picture 2 wide and 3 tall: upright (0, 0) reads stored x 0, y
  // 2, the bottom-left pixel.
  uint32_t x = u, y = v;
  switch (orientation) {
    case Orientation::kNormal:
      break;
    case Orientation::kMirrorHorizontal:
      x = width - 1 - u;
      break;
    case Orientation::kRotate180:
      x = width - 1 - u;
      y = height - 1 - v;
      break;
    case Orientation::kMirrorVertical:
      y = height - 1 - v;
      break;
    case Orientation::kTranspose:
      x = v;
      y = u;
      break;
    case Orientation::kRotate90Clockwise:
      x = v;
      y = height - 1 - u;
      break;
    case Orientation::kTransverse:
      x = width - 1 - v;
      y = height - 1 - u;
      break;
    case Orientation::kRotate90CounterClockwise:
      x = width - 1 - v;
      y = u;
      break;
  }
  // Returns a pointer into `stored`, four bytes per pixel. TurnsEachOrientationUpright uses only
  // the offset from `stored`, to find an index.
  return &stored[(size_t{y} * width + x) * 4];
}

// The cubic with a = -0.5 (Catmull-Rom). It gives 1 at 0, 0 at 1, and exactly 0 from 2 outward,
// which is what lets NonZero trim each weight row.
double Kernel(double t) {
  t = std::fabs(t);
  if (t < 1) return 1.5 * t * t * t - 2.5 * t * t + 1;
  if (t < 2) return -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2;
  return 0;
}

// The weight of every source pixel for each destination pixel of one axis,
// straight from the definition.
std::vector<std::vector<double>> AxisWeights(uint32_t source, uint32_t destination) {
  // `s` is source pixels per destination pixel. When shrinking, `stretch` widens the kernel to s,
  // so every source pixel contributes; when enlarging, it stays 1.
  const double s = static_cast<double>(source) / destination;
  const double stretch = std::max(1.0, s);
  std::vector<std::vector<double>> weights(destination, std::vector<double>(source));
  for (uint32_t x = 0; x < destination; ++x) {
    // Maps the destination pixel centre into source coordinates. For 1200 → 450, s ≈ 2.667 and x 0
    // has centre ≈ 0.833. Its support |i − 0.833| < 5.33 covers source pixels 0 to 6.
    const double centre = (x + 0.5) * s - 0.5;
    double sum = 0;
    for (uint32_t i = 0; i < source; ++i) sum += weights[x][i] = Kernel((i - centre) / stretch);
    // Normalising by the sum makes the weights at the edges add to 1 without reading outside the
    // picture. For 3 → 300, x 0 has centre −0.495, so only source pixels 0 and 1 get weight, then
    // scaled up.
    for (double& w : weights[x]) w /= sum;
  }
  return weights;
}

// The range of indexes outside which `weights` are zero.
std::pair<uint32_t, uint32_t> NonZero(const std::vector<double>& weights) {
  // The range is half-open, [first, end). It is used only to skip the zero weights in
  // DirectThumbnail's double loop.
  uint32_t first = 0, end = static_cast<uint32_t>(weights.size());
  while (first < end && weights[first] == 0) ++first;
  while (end > first && weights[end - 1] == 0) --end;
  return {first, end};
}

// The thumbnail computed directly in double precision: the upright
// picture, premultiplied, weighted over both axes, rounded and clamped at
// the end, colour kept within alpha, alpha dropped.
std::vector<uint8_t> DirectThumbnail(const std::vector<uint8_t>& stored, uint32_t width,
                                     uint32_t height, bool premultiplied, Orientation orientation,
                                     uint32_t out_width) {
  // Values from 5 up are taken to be the four turns that swap width and height, as in EXIF
  // orientation numbering. These are the same cases in which UprightPixel exchanges u and v.
  const bool swaps = static_cast<int>(orientation) >= 5;
  const uint32_t up_width = swaps ? height : width, up_height = swaps ? width : height;
  const auto wx = AxisWeights(up_width, out_width);
  const auto wy = AxisWeights(up_height, 300);
  std::vector<double> upright(size_t{up_width} * up_height * 4);
  for (uint32_t v = 0; v < up_height; ++v) {
    for (uint32_t u = 0; u < up_width; ++u) {
      const uint8_t* p = UprightPixel(stored, width, height, orientation, u, v);
      // Straight colour is premultiplied here, before any weighting, so transparent pixels add
      // nothing to their neighbours' colour. Alpha itself stays on the 0–255 scale.
      const double a = premultiplied ? 1.0 : p[3] / 255.0;
      double* q = &upright[(size_t{v} * up_width + u) * 4];
      for (int c = 0; c < 3; ++c) q[c] = p[c] * a;
      q[3] = p[3];
    }
  }
  std::vector<std::pair<uint32_t, uint32_t>> x_ranges, y_ranges;
  for (const auto& w : wx) x_ranges.push_back(NonZero(w));
  for (const auto& w : wy) y_ranges.push_back(NonZero(w));
  std::vector<uint8_t> rgb(size_t{out_width} * 300 * 3);
  for (uint32_t y = 0; y < 300; ++y) {
    for (uint32_t x = 0; x < out_width; ++x) {
      double sum[4] = {};
      const auto [v_first, v_end] = y_ranges[y];
      const auto [u_first, u_end] = x_ranges[x];
      for (uint32_t v = v_first; v < v_end; ++v) {
        for (uint32_t u = u_first; u < u_end; ++u) {
          const double w = wx[x][u] * wy[y][v];
          for (int c = 0; c < 4; ++c) sum[c] += w * upright[(size_t{v} * up_width + u) * 4 + c];
        }
      }
      // Rounding and clamping happen only once, on the final sums; the Catmull-Rom lobes can push
      // a sum below 0 or above 255.
      const double alpha = std::clamp(std::round(sum[3]), 0.0, 255.0);
      for (int c = 0; c < 3; ++c) {
        // Capping colour at alpha keeps a valid premultiplied value. Dropping alpha then leaves
        // the picture as if laid over black.
        rgb[(size_t{y} * out_width + x) * 3 + c] =
            static_cast<uint8_t>(std::min(std::clamp(std::round(sum[c]), 0.0, 255.0), alpha));
      }
    }
  }
  return rgb;
}

TEST(RenderThumbnail, EqualsTheDirectFormula) {
  const struct {
    uint32_t width, height;
    bool has_alpha, premultiplied;
  } sizes[] = {
      // Enlarged, both ways and one way; shrunk one way and both ways (the
      // turned pictures swap the two).
      {1, 1, true, false},      {3, 2, true, false},      {7, 5, false, false},
      {120, 500, true, false},  {23, 301, true, true},    {301, 299, true, false},
      {200, 420, false, false}, {600, 350, false, false}, {700, 620, true, false},
  };
  // A linear congruential generator with a fixed seed, so every run sees the same noise. Each byte
  // takes high bits of the state, whose low bits repeat with short periods.
  uint32_t seed = 7;
  for (const auto& size : sizes) {
    for (int o = 1; o <= 8; ++o) {
      const auto orientation = static_cast<Orientation>(o);
      std::vector<uint8_t> rgba(size_t{size.width} * size.height * 4);
      for (size_t i = 0; i < rgba.size(); i += 4) {
        // Noise, so every weight shows, with alpha from clear to opaque.
        for (int c = 0; c < 4; ++c) {
          seed = seed * 1103515245 + 12345;
          rgba[i + c] = static_cast<uint8_t>(seed >> 23);
        }
        if (!size.has_alpha) rgba[i + 3] = 255;
        if (size.premultiplied) {
          // Premultiplied input must never have colour above alpha, so the noise is clamped to
          // make it valid.
          for (int c = 0; c < 3; ++c) rgba[i + c] = std::min(rgba[i + c], rgba[i + 3]);
        }
      }
      std::vector<uint8_t> expected;
      // Both builds of the scaler's loops: the AVX2 one where the processor
      // has it, and the SSE2 baseline.
      for (const bool baseline : {false, true}) {
        UseBaselineScalerForTesting(baseline);
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height) +
                                 " turned " + std::to_string(o) + (baseline ? ", SSE2" : "");
        FakeDecoder decoder(size.width, size.height, rgba, size.has_alpha, size.premultiplied,
                            orientation);
        Result<RgbPicture> thumbnail = RenderThumbnail(decoder);
        ASSERT_TRUE(thumbnail.has_value()) << name << ": " << thumbnail.error().message();
        // The expected thumbnail is computed once per size and orientation, using the width of the
        // first run's thumbnail. Both scaler builds are then held to the same reference.
        if (expected.empty()) {
          expected = DirectThumbnail(rgba, size.width, size.height, size.premultiplied, orientation,
                                     thumbnail->width);
        }
        ASSERT_EQ(thumbnail->rgb.size(), expected.size()) << name;
        int worst = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
          worst = std::max(worst, std::abs(thumbnail->rgb[i] - expected[i]));
        }
        // A tolerance of 1 allows for the scaler's own rounding against the double-precision
        // formula.
        EXPECT_LE(worst, 1) << name;
      }
    }
  }
  // Restores the default build for any test that runs after this one.
  UseBaselineScalerForTesting(false);
}

TEST(RenderThumbnail, TransparentComesOutBlack) {
  // Left half opaque red, right half fully transparent white.
  const uint32_t width = 40, height = 30;
  std::vector<uint8_t> rgba;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      if (x < width / 2) {
        rgba.insert(rgba.end(), {255, 0, 0, 255});
      } else {
        rgba.insert(rgba.end(), {255, 255, 255, 0});
      }
    }
  }
  // 40 × 30 with the default alpha and no premultiplication gives a 400 × 300 thumbnail, ten times
  // larger.
  FakeDecoder decoder(width, height, rgba);
  Result<RgbPicture> thumbnail = RenderThumbnail(decoder);
  ASSERT_TRUE(thumbnail.has_value());
  ASSERT_EQ(thumbnail->width, 400u);
  for (uint32_t y = 0; y < 300; ++y) {
    // At scale 10, column 10 draws on source columns 0 to 2 and column 390 on 37 to 39. Both stay
    // clear of the edge at column 20, so each reads a pure side.
    const uint8_t* left = &thumbnail->rgb[(size_t{y} * 400 + 10) * 3];
    const uint8_t* right = &thumbnail->rgb[(size_t{y} * 400 + 390) * 3];
    EXPECT_EQ(std::vector<uint8_t>(left, left + 3), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(right, right + 3), (std::vector<uint8_t>{0, 0, 0}));
  }
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

bool IsRed(const testing::DecodedJpeg& jpeg, uint32_t x, uint32_t y) {
  const uint8_t* p = &jpeg.rgb[(size_t{y} * jpeg.width + x) * 3];
  // Loose thresholds leave room for JPEG loss in both the input and the thumbnail.
  return p[0] > 200 && p[1] < 60 && p[2] < 60;
}

TEST(ImportPicture, TurnsEachOrientationUpright) {
  // The upright picture: 64 x 48, red top-left quadrant, the rest blue.
  const uint32_t width = 64, height = 48;
  for (int o = 1; o <= 8; ++o) {
    const auto orientation = static_cast<Orientation>(o);
    const bool swaps = o >= 5;
    const uint32_t stored_width = swaps ? height : width, stored_height = swaps ? width : height;
    // Store the picture so that turning it by `orientation` makes it upright.
    std::vector<uint8_t> probe(size_t{stored_width} * stored_height * 4, 0);
    std::vector<uint8_t> rgb(size_t{stored_width} * stored_height * 3, 0);
    // The probe has the stored size and four bytes per pixel. UprightPixel's pointer into it,
    // minus its start and divided by 4, gives the stored pixel index for each upright pixel.
    for (uint32_t i = 0; i < stored_width * stored_height; ++i) probe[i * 4] = 1;
    for (uint32_t v = 0; v < height; ++v) {
      for (uint32_t u = 0; u < width; ++u) {
        const size_t stored = static_cast<size_t>(UprightPixel(probe, stored_width, stored_height,
                                                               orientation, u, v) -
                                                  probe.data()) /
                              4;
        const bool red = u < width / 2 && v < height / 2;
        // Green stays 0 from the fill: red is 255, 0, 0 and blue is 0, 0, 255.
        rgb[stored * 3] = red ? 255 : 0;
        rgb[stored * 3 + 2] = red ? 0 : 255;
      }
    }
    const std::string jpeg = testing::WithExifOrientation(
        MakeJpeg(stored_width, stored_height, rgb), static_cast<uint16_t>(o), o % 2 == 0);
    Result<ImportedPicture> imported = ImportPicture(Bytes(jpeg));
    ASSERT_TRUE(imported.has_value()) << o << ": " << imported.error().message();
    EXPECT_EQ(imported->width, width) << o;
    EXPECT_EQ(imported->height, height) << o;
    const testing::DecodedJpeg thumbnail = DecodeJpeg(imported->thumbnail_jpeg);
    ASSERT_TRUE(thumbnail.ok) << o;
    // 64 × 48 upright becomes 400 × 300. The red quadrant covers x < 200 and y < 150, and each
    // probe point sits well inside one quadrant.
    ASSERT_EQ(thumbnail.width, 400u) << o;
    EXPECT_TRUE(IsRed(thumbnail, 60, 60)) << o;
    EXPECT_FALSE(IsRed(thumbnail, 340, 60)) << o;
    EXPECT_FALSE(IsRed(thumbnail, 60, 240)) << o;
    EXPECT_FALSE(IsRed(thumbnail, 340, 240)) << o;
  }
}

// Mean absolute difference of two same-sized RGB pictures.
double MeanDifference(const testing::DecodedJpeg& a, const testing::DecodedJpeg& b) {
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(a.rgb[i] - b.rgb[i]);
  return sum / static_cast<double>(a.rgb.size());
}

TEST(ImportPicture, SampleFilesStandUpright) {
  // Each file is the same photograph stored turned another way (and
  // labelled with its number): upright, all look like the unturned one,
  // while a wrong turn differs as much as another photograph.
  for (const char* kind : {"Landscape", "Portrait"}) {
    const bool landscape = kind[0] == 'L';
    testing::DecodedJpeg reference;
    // Value 1 must come first, because it fills `reference` for the rest. Value 0 is expected to
    // import like 1.
    for (int value : {1, 0, 2, 3, 4, 5, 6, 7, 8}) {
      const std::string name = std::string(kind) + "_" + std::to_string(value);
      const std::string bytes = testing::ReadFile(std::string(TOLVA_TEST_IMAGES_DIR) +
                                                  "/exif-orientation/" + name + ".jpg");
      Result<ImportedPicture> imported = ImportPicture(Bytes(bytes));
      ASSERT_TRUE(imported.has_value()) << name << ": " << imported.error().message();
      // The width and height checked here are upright: 1800 × 1200 for Landscape and 1200 × 1800
      // for Portrait. The thumbnails come out 450 and 200 wide.
      EXPECT_EQ(imported->width, landscape ? 1800u : 1200u) << name;
      EXPECT_EQ(imported->height, landscape ? 1200u : 1800u) << name;
      const testing::DecodedJpeg thumbnail = DecodeJpeg(imported->thumbnail_jpeg);
      ASSERT_TRUE(thumbnail.ok) << name;
      ASSERT_EQ(thumbnail.width, landscape ? 450u : 200u) << name;
      ASSERT_EQ(thumbnail.height, 300u) << name;
      if (value == 1) {
        reference = thumbnail;
        continue;
      }
      EXPECT_LT(MeanDifference(thumbnail, reference), 8.0) << name;
    }
  }
}

TEST(ImportPicture, ThumbnailIsABaseline420Jpeg) {
  std::vector<uint8_t> rgb(size_t{640} * 480 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 31 / 7);
  Result<ImportedPicture> imported = ImportPicture(Bytes(MakeJpeg(640, 480, rgb)));
  ASSERT_TRUE(imported.has_value()) << imported.error().message();
  EXPECT_EQ(imported->width, 640u);
  EXPECT_EQ(imported->height, 480u);
  const testing::DecodedJpeg thumbnail = DecodeJpeg(imported->thumbnail_jpeg);
  ASSERT_TRUE(thumbnail.ok);
  EXPECT_EQ(thumbnail.width, 400u);
  EXPECT_EQ(thumbnail.height, 300u);
  EXPECT_FALSE(thumbnail.progressive);
  ASSERT_EQ(thumbnail.components, 3);
  // Luma at 2 × 2 and both chroma components at 1 × 1 is 4:2:0 subsampling.
  EXPECT_EQ(thumbnail.sampling[0][0], 2);
  EXPECT_EQ(thumbnail.sampling[0][1], 2);
  for (int c = 1; c < 3; ++c) {
    EXPECT_EQ(thumbnail.sampling[c][0], 1);
    EXPECT_EQ(thumbnail.sampling[c][1], 1);
  }
}

TEST(ImportPicture, PassesDecoderFailuresOn) {
  // Only the 16-byte WebP signature is given, which is enough for ImportPicture to refuse the
  // input as unsupported.
  const std::vector<uint8_t> webp = Bytes(std::string("RIFF\0\0\0\0WEBPVP8 ", 16));
  Result<ImportedPicture> imported = ImportPicture(webp);
  ASSERT_FALSE(imported.has_value());
  EXPECT_TRUE(imported.error().Is(kUnsupportedPicture));

  std::vector<uint8_t> rgb(size_t{64} * 64 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  const std::string jpeg = MakeJpeg(64, 64, rgb);
  // Two thirds of a valid JPEG keeps its signature, so the refusal must be kCorruptPicture rather
  // than kUnsupportedPicture.
  imported = ImportPicture(Bytes(jpeg.substr(0, jpeg.size() * 2 / 3)));
  ASSERT_FALSE(imported.has_value());
  EXPECT_TRUE(imported.error().Is(kCorruptPicture));
}

TEST(EncodeJpeg, RefusesWhatIsNoPicture) {
  const RgbPicture empty;
  EXPECT_FALSE(EncodeJpeg(empty, 85).has_value());
  // 2 × 2 RGB needs 12 bytes, so 11 is refused and 12 is accepted.
  RgbPicture short_rows{2, 2, std::vector<uint8_t>(11)};
  EXPECT_FALSE(EncodeJpeg(short_rows, 85).has_value());
  RgbPicture good{2, 2, std::vector<uint8_t>(12)};
  // Quality 0 is refused even for a well-formed picture.
  EXPECT_FALSE(EncodeJpeg(good, 0).has_value());
  EXPECT_TRUE(EncodeJpeg(good, 85).has_value());
}

}  // namespace
}  // namespace tolva::imaging
