/*
 * Checks the JPEG decoder behind OpenPicture against libjpeg and against damaged input. MakeJpeg
 * encodes noisy pixels, DecodeJpeg gives libjpeg's own RGB rows as the reference, and a local
 * DecodeAll pulls RGBA rows from the decoder under test. Damaged inputs are made by cutting the
 * encoded bytes or by rewriting the frame header's size with WithSize. Each damaged input must
 * fail with the expected error kind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imaging/jpeg_test_util.h"
#include "imaging/picture_decoder.h"

namespace tolva::imaging {
namespace {

using testing::DecodeJpeg;
using testing::MakeJpeg;
using testing::TestColour;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Pixels with a gradient and some noise, `channels` per pixel.
std::vector<uint8_t> Noise(uint32_t width, uint32_t height, int channels, uint32_t seed = 1) {
  std::vector<uint8_t> pixels(size_t{width} * height * channels);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // A linear congruential step. Only the bits above 16 are used, because the low bits of such a
    // step repeat with short periods.
    seed = seed * 1103515245 + 12345;
    // The sum always fits a byte: the gradient part is 0..199 and the noise part 0..55, so the
    // largest value is 254.
    pixels[i] = static_cast<uint8_t>((i * 7 / channels) % 200 + (seed >> 16) % 56);
  }
  return pixels;
}

// Reads every row of `bytes` in bands of 5, or returns the failure.
Result<std::vector<uint8_t>> DecodeAll(const std::vector<uint8_t>& bytes, PictureInfo* info) {
  // Open and read errors are passed back unchanged. A short read is flagged only by the EXPECT on
  // done, and the pixels still come back.
  Result<std::unique_ptr<PictureDecoder>> decoder = OpenPicture(bytes);
  if (!decoder) return std::unexpected(decoder.error());
  *info = (*decoder)->info();
  const size_t stride = size_t{info->width} * kBytesPerPixel;
  std::vector<uint8_t> pixels(stride * info->height);
  uint32_t done = 0;
  while (true) {
    // Rows go straight into the output at the next unwritten row, at most five per call. A return
    // of 0 rows ends the loop.
    Result<uint32_t> rows = (*decoder)->ReadRows(&pixels[done * stride], 5);
    if (!rows) return std::unexpected(rows.error());
    if (*rows == 0) break;
    done += *rows;
  }
  EXPECT_EQ(done, info->height);
  return pixels;
}

TEST(JpegDecoder, RowsMatchLibjpegForEachColourModel) {
  const struct {
    const char* name;
    TestColour colour;
    bool progressive;
  } cases[] = {
      {"baseline RGB", TestColour::kRgb, false},
      {"progressive RGB", TestColour::kRgb, true},
      {"grayscale", TestColour::kGray, false},
  };
  // Neither 37 nor 21 is a multiple of the 8-pixel block, so the blocks on the right and bottom
  // edges are partial.
  const uint32_t width = 37, height = 21;
  for (const auto& c : cases) {
    // Grayscale input has one channel. The reference still has three, because DecodeJpeg asks
    // libjpeg for RGB output.
    const int channels = c.colour == TestColour::kGray ? 1 : 3;
    const std::string jpeg =
        MakeJpeg(width, height, Noise(width, height, channels), c.colour, c.progressive);
    const testing::DecodedJpeg reference = DecodeJpeg(jpeg);
    ASSERT_TRUE(reference.ok) << c.name;
    PictureInfo info;
    Result<std::vector<uint8_t>> rgba = DecodeAll(Bytes(jpeg), &info);
    ASSERT_TRUE(rgba.has_value()) << c.name << ": " << rgba.error().message();
    EXPECT_EQ(info.width, width);
    EXPECT_EQ(info.height, height);
    EXPECT_FALSE(info.has_alpha);
    EXPECT_EQ(info.orientation, Orientation::kNormal);
    // Colour values must equal libjpeg's exactly, with no tolerance, and alpha must be opaque.
    // ASSERT stops at the first differing pixel, so one bad case gives one message rather than
    // hundreds.
    for (size_t p = 0; p < size_t{width} * height; ++p) {
      for (int k = 0; k < 3; ++k) ASSERT_EQ((*rgba)[p * 4 + k], reference.rgb[p * 3 + k]) << c.name;
      ASSERT_EQ((*rgba)[p * 4 + 3], 255) << c.name;
    }
  }
}

TEST(JpegDecoder, ConvertsAdobeCmykToRgb) {
  // Adobe stores inks inverted: 255 is no ink. No cyan, full magenta, half
  // yellow, no black gives (255, 0, 128).
  const uint32_t width = 16, height = 16;
  std::vector<uint8_t> cmyk;
  for (uint32_t i = 0; i < width * height; ++i) cmyk.insert(cmyk.end(), {255, 0, 128, 255});
  PictureInfo info;
  Result<std::vector<uint8_t>> rgba =
      DecodeAll(Bytes(MakeJpeg(width, height, cmyk, TestColour::kCmyk)), &info);
  ASSERT_TRUE(rgba.has_value()) << rgba.error().message();
  for (size_t p = 0; p < size_t{width} * height; ++p) {
    // The tolerance of 3 allows for the loss from lossy encoding.
    EXPECT_NEAR((*rgba)[p * 4], 255, 3);
    EXPECT_NEAR((*rgba)[p * 4 + 1], 0, 3);
    EXPECT_NEAR((*rgba)[p * 4 + 2], 128, 3);
    EXPECT_EQ((*rgba)[p * 4 + 3], 255);
  }
}

// The offset of the first frame header (SOF0 or SOF2) marker.
size_t FrameHeader(const std::string& jpeg) {
  // Returns the offset of the first 0xFF followed by 0xC0 or 0xC2, or npos when there is none.
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == '\xFF' && (jpeg[i + 1] == '\xC0' || jpeg[i + 1] == '\xC2')) return i;
  }
  return std::string::npos;
}

std::string WithSize(std::string jpeg, uint16_t width, uint16_t height) {
  const size_t sof = FrameHeader(jpeg);
  EXPECT_NE(sof, std::string::npos);
  // After the marker, the frame header holds two length bytes and one precision byte, then height
  // and width as two big-endian bytes each, hence offsets 5 to 8. Only the header changes; the
  // scan data still codes the original size.
  jpeg[sof + 5] = static_cast<char>(height >> 8);
  jpeg[sof + 6] = static_cast<char>(height & 0xFF);
  jpeg[sof + 7] = static_cast<char>(width >> 8);
  jpeg[sof + 8] = static_cast<char>(width & 0xFF);
  return jpeg;
}

TEST(JpegDecoder, DamagedFilesFail) {
  const std::string good = MakeJpeg(64, 64, Noise(64, 64, 3));
  const std::string progressive = MakeJpeg(64, 64, Noise(64, 64, 3), TestColour::kRgb, true);
  // Writing these two bytes at the middle puts an end-of-image marker inside the entropy-coded
  // data.
  std::string eoi_inside = good;
  eoi_inside[good.size() / 2] = '\xFF';
  eoi_inside[good.size() / 2 + 1] = '\xD9';
  // The header cut keeps 6 bytes from the frame marker: the marker, the length, the precision byte
  // and the first height byte. 16384 x 8193 is 134,234,112 pixels, one 16384-pixel row more than
  // 16384 x 8192. It is the only case expected to give kTooManyPixels.
  const struct {
    const char* name;
    std::string bytes;
    const ErrorKind* kind;
  } cases[] = {
      {"cut at half", good.substr(0, good.size() / 2), &kCorruptPicture},
      {"cut at nine tenths", good.substr(0, good.size() * 9 / 10), &kCorruptPicture},
      {"progressive cut at half", progressive.substr(0, progressive.size() / 2), &kCorruptPicture},
      {"cut in the header", good.substr(0, FrameHeader(good) + 6), &kCorruptPicture},
      {"only the start marker", good.substr(0, 2), &kCorruptPicture},
      {"end marker inside the scan", eoi_inside, &kCorruptPicture},
      {"no rows", WithSize(good, 64, 0), &kCorruptPicture},
      {"more pixels than accepted", WithSize(good, 16384, 8193), &kTooManyPixels},
  };
  for (const auto& c : cases) {
    PictureInfo info;
    Result<std::vector<uint8_t>> rgba = DecodeAll(Bytes(c.bytes), &info);
    ASSERT_FALSE(rgba.has_value()) << c.name;
    EXPECT_TRUE(rgba.error().Is(*c.kind)) << c.name << ": " << rgba.error().message();
  }
}

TEST(JpegDecoder, BoundsTheMemoryOfAProgressiveHeader) {
  // 11000 x 11000 is within the pixel limit, but a progressive 4:4:4 file
  // of that size needs 726 MB of coefficients: refused before any is taken.
  const std::string small = MakeJpeg(16, 16, Noise(16, 16, 3), TestColour::kRgb,
                                     /*progressive=*/true, /*full_chroma=*/true);
  PictureInfo info;
  // The header claims 11000 x 11000, but the scans still code 16 x 16 with full_chroma keeping all
  // three components at full size. The expected kind is kCorruptPicture, not kTooManyPixels, since
  // the pixel count itself is allowed.
  Result<std::vector<uint8_t>> rgba = DecodeAll(Bytes(WithSize(small, 11000, 11000)), &info);
  ASSERT_FALSE(rgba.has_value());
  EXPECT_TRUE(rgba.error().Is(kCorruptPicture)) << rgba.error().message();
}

}  // namespace
}  // namespace tolva::imaging
