#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "decoded_picture.h"
#include "imaging/format_decoders.h"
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

bool IsCorruptFile(const std::string& name) {
  return name.starts_with("x") || name.starts_with("crashers_");
}

// The size an IHDR chunk declares.
std::pair<uint32_t, uint32_t> DeclaredSize(const std::vector<uint8_t>& png) {
  auto be32 = [&](size_t at) {
    return uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 |
           png[at + 3];
  };
  return {be32(16), be32(20)};
}

// A PNG of width x height 16-bit gray pixels, all `value`, written by
// libpng's simplified API (which marks it linear: gAMA 1.0).
std::vector<uint8_t> Gray16Png(uint32_t width, uint32_t height, uint16_t value) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_LINEAR_Y;
  const std::vector<uint16_t> pixels(size_t{width} * height, value);
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr));
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// Puts a new size into the IHDR chunk of `png`, with a matching CRC.
void SetDeclaredSize(std::vector<uint8_t>& png, uint32_t width, uint32_t height) {
  auto put_be32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  put_be32(16, width);
  put_be32(20, height);
  put_be32(29, static_cast<uint32_t>(crc32(0, png.data() + 12, 17)));
}

TEST(PngDecoder, DecodesEveryValidFileAtItsDeclaredSize) {
  size_t decoded = 0;
  for (const std::string folder : {"pngsuite", "libpng-testpngs"}) {
    for (const auto& path : FilesIn(folder)) {
      const std::string name = path.filename().string();
      if (IsCorruptFile(name)) continue;
      SCOPED_TRACE(name);
      const std::vector<uint8_t> bytes = ReadBytes(path);
      Result<DecodedPicture> picture = DecodeAll(bytes);
      ASSERT_TRUE(picture.has_value()) << picture.error().message();
      const auto [width, height] = DeclaredSize(bytes);
      EXPECT_EQ(picture->info.width, width);
      EXPECT_EQ(picture->info.height, height);
      EXPECT_FALSE(picture->info.alpha_premultiplied);
      // Colour types 4 and 6 carry alpha; tRNS files are named t*.
      const uint8_t colour_type = bytes[25];
      const bool alpha =
          (colour_type & 4) != 0 || name.starts_with("t") || name == "palette-8-tRNS.png";
      EXPECT_EQ(picture->info.has_alpha, alpha);
      if (!alpha) {
        for (size_t i = 3; i < picture->rgba.size(); i += 4) ASSERT_EQ(picture->rgba[i], 255);
      }
      ++decoded;
    }
  }
  EXPECT_EQ(decoded, 36u + 4u);
}

TEST(PngDecoder, InterlacedFilesDecodeLikeTheirPlainTwins) {
  for (const char* stem : {"0g01", "0g16", "2c08", "3p04", "4a16", "6a08"}) {
    SCOPED_TRACE(stem);
    const DecodedPicture plain = MustDecode(std::string("pngsuite/basn") + stem + ".png");
    const DecodedPicture interlaced = MustDecode(std::string("pngsuite/basi") + stem + ".png");
    EXPECT_EQ(interlaced.rgba, plain.rgba);
  }
  EXPECT_EQ(MustDecode("pngsuite/s01i3p01.png").rgba, MustDecode("pngsuite/s01n3p01.png").rgba);
}

TEST(PngDecoder, ExpandsToStraightRgba) {
  // Gray of every depth becomes R = G = B; 1-bit black and white span the
  // whole range.
  for (const char* name : {"basn0g01.png", "basn0g02.png", "basn0g04.png", "basn0g08.png"}) {
    SCOPED_TRACE(name);
    const DecodedPicture gray = MustDecode(std::string("pngsuite/") + name);
    for (uint32_t x = 0; x < gray.info.width; ++x) {
      const Rgba pixel = gray.Pixel(x, 5);
      ASSERT_EQ(pixel[0], pixel[1]);
      ASSERT_EQ(pixel[0], pixel[2]);
    }
  }
  EXPECT_EQ(MustDecode("pngsuite/basn0g01.png").Pixel(0, 0), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(MustDecode("pngsuite/basn0g01.png").Pixel(31, 0), (Rgba{0, 0, 0, 255}));
  // Alpha stays straight: the colour under alpha 0 is kept as stored.
  EXPECT_EQ(MustDecode("pngsuite/basn6a08.png").Pixel(0, 0), (Rgba{255, 0, 8, 0}));

  // 16-bit samples keep their high byte: 0x12FF gives 0x12, where rounding
  // would give 0x13. The file's gAMA 1.0 must change nothing either.
  const std::vector<uint8_t> bytes = Gray16Png(3, 2, 0x12FF);
  Result<DecodedPicture> picture = DecodeAll(bytes);
  ASSERT_TRUE(picture.has_value()) << picture.error().message();
  EXPECT_FALSE(picture->info.has_alpha);
  EXPECT_EQ(picture->Pixel(2, 1), (Rgba{0x12, 0x12, 0x12, 255}));
}

TEST(PngDecoder, TransparencyChunkGivesAlpha) {
  // Index or colour made transparent by tRNS: the top left pixel of each.
  for (const char* name : {"tbbn0g04.png", "tbbn2c16.png", "tbbn3p08.png", "tbrn2c08.png",
                           "tp1n3p08.png", "tm3n3p02.png"}) {
    SCOPED_TRACE(name);
    const DecodedPicture picture = MustDecode(std::string("pngsuite/") + name);
    EXPECT_TRUE(picture.info.has_alpha);
    EXPECT_EQ(picture.Pixel(0, 0)[3], 0);
  }
  // A tRNS chunk with 255 distinct alpha values, and pixels that use more
  // than a hundred of those indices.
  const DecodedPicture ramp = MustDecode("libpng-testpngs/palette-8-tRNS.png");
  std::set<uint8_t> alphas;
  for (uint32_t x = 0; x < ramp.info.width; ++x) alphas.insert(ramp.Pixel(x, 0)[3]);
  EXPECT_GT(alphas.size(), 100u);
  // The badpal file uses index 1 of a 1-entry palette: opaque black.
  const DecodedPicture short_palette = MustDecode("libpng-testpngs/badpal_small-palette-1.png");
  EXPECT_EQ(short_palette.Pixel(1, 0), (Rgba{0, 0, 0, 255}));
}

TEST(PngDecoder, RefusesCorruptFilesWithAKind) {
  size_t refused = 0;
  for (const std::string folder : {"pngsuite", "libpng-testpngs"}) {
    for (const auto& path : FilesIn(folder)) {
      const std::string name = path.filename().string();
      if (!IsCorruptFile(name)) continue;
      SCOPED_TRACE(name);
      const std::vector<uint8_t> bytes = ReadBytes(path);
      Result<DecodedPicture> picture = DecodeAll(bytes);
      ASSERT_FALSE(picture.has_value());
      // A damaged signature is no PNG at all; the rest are damaged PNGs,
      // also when handed straight to the PNG decoder.
      const bool bad_signature =
          name.starts_with("xs") || name == "xcrn0g04.png" || name == "xlfn0g04.png";
      EXPECT_TRUE(picture.error().Is(bad_signature ? kUnsupportedPicture : kCorruptPicture))
          << picture.error().message();
      if (bad_signature) {
        Result<std::unique_ptr<PictureDecoder>> direct = OpenPng(bytes);
        ASSERT_FALSE(direct.has_value());
        EXPECT_TRUE(direct.error().Is(kCorruptPicture)) << direct.error().message();
      }
      ++refused;
    }
  }
  EXPECT_EQ(refused, 14u + 6u);
}

TEST(PngDecoder, ChecksTheSizeBeforeThePixels) {
  std::vector<uint8_t> bytes = Gray16Png(1, 1, 0);
  SetDeclaredSize(bytes, 100000, 100000);
  Result<DecodedPicture> picture = DecodeAll(bytes);
  ASSERT_FALSE(picture.has_value());
  EXPECT_TRUE(picture.error().Is(kTooManyPixels)) << picture.error().message();

  for (auto [width, height] : {std::pair{0u, 1u}, std::pair{1u, 0u}}) {
    SetDeclaredSize(bytes, width, height);
    picture = DecodeAll(bytes);
    ASSERT_FALSE(picture.has_value());
    EXPECT_TRUE(picture.error().Is(kCorruptPicture)) << picture.error().message();
  }
}

}  // namespace
}  // namespace tolva::imaging
