/*
 * Tests the TIFF path of the picture decoder against libtiff's test files and against small files
 * that libtiff itself writes. It checks sizes, byte orders, sample depths, orientation handling,
 * alpha premultiplication and the early rejection of bad sizes. TiffFixture builds an 8-bit RGB or
 * RGBA strip through libtiff and a temporary file. DeclaredSize reads back the size libtiff sees,
 * so the decoder's size can be compared with it. HandMadeTiff writes a directory byte by byte, so
 * its declared size need not match any pixel data. Every test decodes through DecodeAll or
 * MustDecode and inspects the resulting DecodedPicture.
 */
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "decoded_picture.h"
#include "imaging/picture_decoder.h"

namespace tolva::imaging {
namespace {

using testing::DecodeAll;
using testing::DecodedPicture;
using testing::FilesIn;
using testing::MustDecode;
using testing::ReadBytes;
using testing::TestImage;
using Rgba = std::array<uint8_t, 4>;

// An 8-bit RGB or RGBA TIFF of one strip, written by libtiff.
struct TiffFixture {
  // The default 2x2 size with RGB takes exactly 2 * 2 * 3 = 12 samples, which is what the
  // byte-order test supplies.
  uint32_t width = 2;
  uint32_t height = 2;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  // A negative value means plain RGB with three samples, and Bytes() then writes no EXTRASAMPLES
  // tag.
  int extra_sample = -1;  // EXTRASAMPLE_* for a fourth sample
  // Picks the libtiff open mode: "wb" writes a big-endian file whose header starts MM, and "wl"
  // writes a little-endian one starting II.
  bool big_endian = false;
  // Interleaved samples written as the only strip. Callers supply width * height * channels bytes,
  // for example 3 * 2 * 3 = 18 in the orientation test.
  std::vector<uint8_t> samples;

  // Writes the fixture to a temporary file through libtiff, reads the bytes back and deletes the
  // file, so each call reflects the current field values. The process id in the name keeps
  // concurrent test processes apart.
  std::vector<uint8_t> Bytes() const {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("tolva_tiff_fixture_" + std::to_string(getpid()) + ".tif");
    TIFF* tiff = TIFFOpen(path.c_str(), big_endian ? "wb" : "wl");
    EXPECT_NE(tiff, nullptr);
    // EXPECT_NE records the failure but does not stop the test. Returning empty bytes makes the
    // later decode fail instead of writing through a null handle.
    if (tiff == nullptr) return {};
    // Four samples per pixel when an extra sample is requested, otherwise three.
    const uint16_t channels = extra_sample >= 0 ? 4 : 3;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    // One strip holds every row, so strip 0 receives all the samples in a single write.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    if (extra_sample >= 0) {
      // EXTRASAMPLES takes a count and a pointer to uint16 values; here it is one entry describing
      // the fourth sample.
      const uint16_t extra = static_cast<uint16_t>(extra_sample);
      TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // Copied because TIFFWriteEncodedStrip takes a non-const buffer while Bytes() is const.
    std::vector<uint8_t> strip = samples;
    EXPECT_EQ(TIFFWriteEncodedStrip(tiff, 0, strip.data(), static_cast<tmsize_t>(strip.size())),
              static_cast<tmsize_t>(strip.size()));
    // Closing writes out the directory, so the file must be closed before its bytes are read back.
    TIFFClose(tiff);
    std::vector<uint8_t> bytes = ReadBytes(path);
    std::filesystem::remove(path);
    return bytes;
  }
};

// The size a TIFF file's first directory declares, as libtiff reads it.
std::pair<uint32_t, uint32_t> DeclaredSize(const std::filesystem::path& path) {
  // Returns {0, 0} when libtiff cannot open the file, and leaves a dimension at 0 when its tag is
  // missing; a comparison with the decoder's size then fails.
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) return {0, 0};
  uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFClose(tiff);
  return {width, height};
}

// Every file in the libtiff directory must decode with the size libtiff reports and with normal
// orientation, except one float64 LZW file with predictor 2, which must be refused as unsupported.
// The final counts pin the set of decodable files.
TEST(TiffDecoder, DecodesBothByteOrders) {
  int little = 0, big = 0;
  for (const auto& path : FilesIn("libtiff")) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = ReadBytes(path);
    Result<DecodedPicture> picture = DecodeAll(bytes);
    if (name == "test_float64_predictor2_be_lzw.tif") {
      ASSERT_FALSE(picture.has_value());
      EXPECT_TRUE(picture.error().Is(kUnsupportedPicture)) << picture.error().message();
      continue;
    }
    ASSERT_TRUE(picture.has_value()) << picture.error().message();
    const auto [width, height] = DeclaredSize(path);
    EXPECT_EQ(picture->info.width, width);
    EXPECT_EQ(picture->info.height, height);
    EXPECT_EQ(picture->info.orientation, Orientation::kNormal);
    (bytes[0] == 'I' ? little : big) += 1;
  }
  // The first header byte is 'I' for little-endian files and 'M' for big-endian ones. The refused
  // file is counted in neither total.
  EXPECT_EQ(little, 12);
  EXPECT_EQ(big, 9);
}

TEST(TiffDecoder, DepthsAndByteOrdersOfOnePictureDecodeAlike) {
  // Big-endian 16-bit samples scale to the 8-bit file's values, within the
  // rounding of the conversion.
  for (const char* stem : {"minisblack-1c", "rgb-3c"}) {
    SCOPED_TRACE(stem);
    // Each stem names a pair of files holding the same picture with 8-bit and with 16-bit samples.
    const DecodedPicture eight = MustDecode(std::string("libtiff/") + stem + "-8b.tiff");
    const DecodedPicture sixteen = MustDecode(std::string("libtiff/") + stem + "-16b.tiff");
    ASSERT_EQ(eight.rgba.size(), sixteen.rgba.size());
    for (size_t i = 0; i < eight.rgba.size(); ++i) {
      ASSERT_NEAR(eight.rgba[i], sixteen.rgba[i], 1) << "byte " << i;
    }
  }
  // The same fixture in both byte orders.
  TiffFixture fixture;
  // Twelve samples fill the 2x2 RGB fixture row by row: pixel (0,0) is 1,2,3, (1,0) is 4,5,6,
  // (0,1) is 7,8,9 and (1,1) is 10,11,12.
  fixture.samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::vector<uint8_t> little_bytes = fixture.Bytes();
  fixture.big_endian = true;
  const std::vector<uint8_t> big_bytes = fixture.Bytes();
  // Confirms the second file really is big-endian, so the comparison below cannot pass by decoding
  // one byte order twice.
  ASSERT_EQ(big_bytes.at(0), 'M');
  Result<DecodedPicture> little = DecodeAll(little_bytes);
  Result<DecodedPicture> big = DecodeAll(big_bytes);
  ASSERT_TRUE(little.has_value()) << little.error().message();
  ASSERT_TRUE(big.has_value()) << big.error().message();
  EXPECT_EQ(little->rgba, big->rgba);
  // With no alpha sample, the decoder fills alpha with 255, as the pixel checks below expect.
  EXPECT_FALSE(little->info.has_alpha);
  EXPECT_EQ(little->Pixel(1, 0), (Rgba{4, 5, 6, 255}));
  EXPECT_EQ(little->Pixel(0, 1), (Rgba{7, 8, 9, 255}));
}

TEST(TiffDecoder, LeavesTheOrientationTagUnapplied) {
  // Whatever the tag says, rows come out as stored, top row first, and the
  // picture reports no orientation of its own.
  TiffFixture fixture;
  // Width 3 and the default height 2 give six pixels; pixel i has red 10 * (i + 1), with green and
  // blue zero.
  fixture.width = 3;
  fixture.samples = {10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0, 50, 0, 0, 60, 0, 0};
  // Covers every orientation value from TOPLEFT through LEFTBOT, each in both byte orders.
  for (uint16_t orientation = ORIENTATION_TOPLEFT; orientation <= ORIENTATION_LEFTBOT;
       ++orientation) {
    for (bool big_endian : {false, true}) {
      SCOPED_TRACE(std::to_string(orientation) + (big_endian ? " MM" : " II"));
      fixture.orientation = orientation;
      fixture.big_endian = big_endian;
      const std::vector<uint8_t> bytes = fixture.Bytes();
      Result<DecodedPicture> picture = DecodeAll(bytes, 1);
      ASSERT_TRUE(picture.has_value()) << picture.error().message();
      EXPECT_EQ(picture->info.width, 3u);
      EXPECT_EQ(picture->info.height, 2u);
      EXPECT_EQ(picture->info.orientation, Orientation::kNormal);
      for (uint32_t i = 0; i < 6; ++i) {
        // Pixel i sits at column i % 3 and row i / 3. For example i = 4 is (1, 1) with red 50,
        // which is storage order whatever orientation was tagged.
        EXPECT_EQ(picture->Pixel(i % 3, i / 3)[0], 10 * (i + 1)) << "pixel " << i;
      }
    }
  }
}

TEST(TiffDecoder, HandsAlphaOutPremultiplied) {
  TiffFixture fixture;
  fixture.width = 2;
  fixture.height = 1;
  // Two RGBA pixels: the first has alpha 128 and the second is opaque with alpha 255.
  fixture.samples = {200, 100, 50, 128, 10, 20, 30, 255};

  // Associated alpha: already premultiplied, passed through as stored.
  fixture.extra_sample = EXTRASAMPLE_ASSOCALPHA;
  std::vector<uint8_t> bytes = fixture.Bytes();
  Result<DecodedPicture> picture = DecodeAll(bytes);
  ASSERT_TRUE(picture.has_value()) << picture.error().message();
  EXPECT_TRUE(picture->info.has_alpha);
  EXPECT_TRUE(picture->info.alpha_premultiplied);
  EXPECT_EQ(picture->Pixel(0, 0), (Rgba{200, 100, 50, 128}));

  // Unassociated alpha: premultiplied on the way, (c * a + 127) / 255.
  fixture.extra_sample = EXTRASAMPLE_UNASSALPHA;
  bytes = fixture.Bytes();
  picture = DecodeAll(bytes);
  ASSERT_TRUE(picture.has_value()) << picture.error().message();
  EXPECT_TRUE(picture->info.has_alpha);
  EXPECT_TRUE(picture->info.alpha_premultiplied);
  // Traced through the formula: (200 * 128 + 127) / 255 = 25727 / 255 = 100, then (100 * 128 +
  // 127) / 255 = 50, and (50 * 128 + 127) / 255 = 25.
  EXPECT_EQ(picture->Pixel(0, 0), (Rgba{100, 50, 25, 128}));
  // Alpha 255 leaves colours as stored: (10 * 255 + 127) / 255 = 2677 / 255 = 10.
  EXPECT_EQ(picture->Pixel(1, 0), (Rgba{10, 20, 30, 255}));

  // The uncompressed RGBA test file has associated alpha too.
  const DecodedPicture file = MustDecode("libtiff/32bpp-None.tiff");
  EXPECT_TRUE(file.info.alpha_premultiplied);
  for (size_t i = 0; i < file.rgba.size(); i += 4) {
    // In premultiplied data a colour cannot exceed its alpha; this loop checks only the red sample
    // of each pixel against it.
    ASSERT_LE(file.rgba[i], file.rgba[i + 3]) << "pixel " << i / 4;
  }
}

// A little-endian TIFF of one directory with these LONG entries (sorted by
// tag) and no pixel data to speak of.
std::vector<uint8_t> HandMadeTiff(const std::vector<std::pair<uint16_t, uint32_t>>& entries) {
  // The header holds byte order II, magic 42, and offset 8 to the first directory, which follows
  // immediately.
  std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // Writes the low byte first, as the II byte order requires; u32 builds on it low half first.
  auto u16 = [&](uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  // The entry count comes first, then one 12-byte entry per tag: tag, type LONG, count 1, and the
  // value stored inline in the four value bytes.
  u16(entries.size());
  for (auto [tag, value] : entries) {
    u16(tag);
    u16(TIFF_LONG);
    u32(1);
    u32(value);
  }
  // A next-directory offset of 0 ends the chain, so the file has a single directory.
  u32(0);
  // With 9 entries the directory ends at byte 8 + 2 + 108 + 4 = 122. The padding takes the file to
  // 186 bytes, so a strip declared at offset 8 with 64 bytes lies inside the file.
  out.resize(out.size() + 64, 0);
  return out;
}

// A 100000 x 100000 size is 10^10 pixels and must be refused as too many, while a zero width or
// height is corrupt. The file carries no real pixel data, so the decoder has to judge these from
// the directory alone.
TEST(TiffDecoder, ChecksTheSizeBeforeThePixels) {
  struct Case {
    uint32_t width, height;
    const ErrorKind* kind;
  };
  for (const Case& c : {Case{100000, 100000, &kTooManyPixels}, Case{0, 10, &kCorruptPicture},
                        Case{10, 0, &kCorruptPicture}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::vector<uint8_t> bytes = HandMadeTiff({
        {TIFFTAG_IMAGEWIDTH, c.width},
        {TIFFTAG_IMAGELENGTH, c.height},
        {TIFFTAG_BITSPERSAMPLE, 8},
        {TIFFTAG_COMPRESSION, COMPRESSION_NONE},
        {TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK},
        {TIFFTAG_STRIPOFFSETS, 8},
        {TIFFTAG_SAMPLESPERPIXEL, 1},
        {TIFFTAG_ROWSPERSTRIP, c.height},
        {TIFFTAG_STRIPBYTECOUNTS, 64},
    });
    Result<DecodedPicture> picture = DecodeAll(bytes);
    ASSERT_FALSE(picture.has_value());
    EXPECT_TRUE(picture.error().Is(*c.kind)) << picture.error().message();
  }
}

}  // namespace
}  // namespace tolva::imaging
