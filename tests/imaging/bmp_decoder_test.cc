#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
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

// A BMP file with a 40-byte or longer info header, built field by field.
struct BmpFixture {
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint32_t header_size = 40;
  std::vector<uint32_t> masks;  // in the header from 52 bytes on, else after it
  std::vector<uint8_t> palette;
  std::vector<uint8_t> pixels;

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    auto u16 = [&](uint32_t v) {
      out.push_back(v & 0xFF);
      out.push_back((v >> 8) & 0xFF);
    };
    auto u32 = [&](uint32_t v) {
      u16(v & 0xFFFF);
      u16(v >> 16);
    };
    const uint32_t trailing_masks = header_size == 40 ? masks.size() * 4 : 0;
    const uint32_t offset = 14 + header_size + trailing_masks + palette.size();
    out.push_back('B');
    out.push_back('M');
    u32(offset + pixels.size());
    u32(0);
    u32(offset);
    u32(header_size);
    u32(width);
    u32(height);
    u16(1);
    u16(bits);
    u32(compression);
    u32(pixels.size());
    u32(2835);
    u32(2835);
    u32(bits <= 8 ? palette.size() / 4 : 0);
    u32(0);
    if (header_size > 40) {
      for (uint32_t i = 0; i < (header_size - 40) / 4; ++i) u32(i < masks.size() ? masks[i] : 0);
    } else {
      for (uint32_t mask : masks) u32(mask);
    }
    out.insert(out.end(), palette.begin(), palette.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
  }
};

Result<DecodedPicture> Decode(const BmpFixture& fixture) {
  const std::vector<uint8_t> bytes = fixture.Bytes();
  return DecodeAll(bytes);
}

TEST(BmpDecoder, DecodesEveryGoodFileAtItsHeadersSize) {
  // Every picture of the good set is 127x64 but these.
  const std::map<std::string, std::pair<uint32_t, uint32_t>> sizes = {
      {"pal8nonsquare.bmp", {127, 32}},
      {"pal8w124.bmp", {124, 61}},
      {"pal8w125.bmp", {125, 62}},
      {"pal8w126.bmp", {126, 63}},
  };
  const std::vector<std::filesystem::path> files = FilesIn("bmpsuite/g");
  ASSERT_EQ(files.size(), 27u);
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = ReadBytes(path);
    Result<DecodedPicture> picture = DecodeAll(bytes);
    ASSERT_TRUE(picture.has_value()) << picture.error().message();
    const auto size =
        sizes.contains(name) ? sizes.at(name) : std::pair<uint32_t, uint32_t>{127, 64};
    EXPECT_EQ(picture->info.width, size.first);
    EXPECT_EQ(picture->info.height, size.second);
    // No good file has an alpha mask or gaps.
    EXPECT_FALSE(picture->info.has_alpha);
    EXPECT_FALSE(picture->info.alpha_premultiplied);
    // The scene's top left corner is red and its bottom left black, in
    // every colour encoding: this catches rows handed out upside down. (The
    // narrower pictures are crops, the 1-bit and gray ones have no red.)
    const bool gray = name.find("gs") != std::string::npos || name.starts_with("pal1");
    if (!gray && picture->info.width == 127) {
      EXPECT_EQ(picture->Pixel(0, 0), (Rgba{255, 0, 0, 255}));
      EXPECT_EQ(picture->Pixel(0, picture->info.height - 1), (Rgba{0, 0, 0, 255}));
    }
  }
}

TEST(BmpDecoder, EncodingsOfOneSceneDecodeAlike) {
  const DecodedPicture truecolour = MustDecode("bmpsuite/g/rgb24.bmp");
  EXPECT_EQ(truecolour.Pixel(126, 0), (Rgba{159, 159, 189, 255}));
  EXPECT_EQ(truecolour.Pixel(60, 32), (Rgba{230, 125, 230, 255}));
  // Exact: 8 bits a channel however packed; the padding byte of 32-bit
  // BI_RGB ignored even where it holds garbage.
  for (const char* name : {"g/rgb24pal.bmp", "g/rgb32.bmp", "g/rgb32bf.bmp", "g/rgb32bfdef.bmp",
                           "q/rgb32fakealpha.bmp"}) {
    SCOPED_TRACE(name);
    const DecodedPicture picture = MustDecode(std::string("bmpsuite/") + name);
    EXPECT_FALSE(picture.info.has_alpha);
    EXPECT_EQ(picture.rgba, truecolour.rgba);
  }
  // 5 or 6 bits a channel, scaled to 8: within half a step.
  for (const char* name : {"rgb16.bmp", "rgb16bfdef.bmp", "rgb16-565.bmp", "rgb16-565pal.bmp"}) {
    SCOPED_TRACE(name);
    const DecodedPicture picture = MustDecode(std::string("bmpsuite/g/") + name);
    ASSERT_EQ(picture.rgba.size(), truecolour.rgba.size());
    for (size_t i = 0; i < picture.rgba.size(); ++i) {
      ASSERT_NEAR(picture.rgba[i], truecolour.rgba[i], 4) << "byte " << i;
    }
  }
  // The 8-bit palette files all store the same picture, whatever the header,
  // row order, RLE or palette length.
  const DecodedPicture palette = MustDecode("bmpsuite/g/pal8.bmp");
  for (const char* name :
       {"g/pal8-0.bmp", "g/pal8os2.bmp", "g/pal8rle.bmp", "g/pal8topdown.bmp", "g/pal8v4.bmp",
        "g/pal8v5.bmp", "q/pal8offs.bmp", "q/pal8os2v2.bmp", "q/pal8oversizepal.bmp"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(MustDecode(std::string("bmpsuite/") + name).rgba, palette.rgba);
  }
  EXPECT_EQ(MustDecode("bmpsuite/g/pal4rle.bmp").rgba, MustDecode("bmpsuite/g/pal4.bmp").rgba);
}

TEST(BmpDecoder, RleGapsAreTransparentBlack) {
  for (const char* name : {"pal8rle", "pal4rle"}) {
    SCOPED_TRACE(name);
    const DecodedPicture full = MustDecode(std::string("bmpsuite/g/") + name + ".bmp");
    const DecodedPicture gaps = MustDecode(std::string("bmpsuite/q/") + name + "trns.bmp");
    EXPECT_TRUE(gaps.info.has_alpha);
    ASSERT_EQ(gaps.rgba.size(), full.rgba.size());
    size_t transparent = 0;
    for (uint32_t y = 0; y < gaps.info.height; ++y) {
      for (uint32_t x = 0; x < gaps.info.width; ++x) {
        const Rgba pixel = gaps.Pixel(x, y);
        if (pixel[3] == 0) {
          ++transparent;
          ASSERT_EQ(pixel, (Rgba{0, 0, 0, 0})) << x << "," << y;
        } else {
          ASSERT_EQ(pixel[3], 255);
        }
      }
    }
    EXPECT_GT(transparent, 100u);
  }

  // 3x2, bottom row first: a run of two reds, a move one row up (which
  // skips the bottom row's last pixel and the top row's first two), one
  // green, the end of the picture. Palette: 0 red, 1 green.
  BmpFixture fixture;
  fixture.width = 3;
  fixture.height = 2;
  fixture.bits = 8;
  fixture.compression = 1;
  fixture.palette = {0, 0, 255, 0, 0, 255, 0, 0};
  fixture.pixels = {2, 0, 0, 2, 0, 1, 1, 1, 0, 1};
  Result<DecodedPicture> picture = Decode(fixture);
  ASSERT_TRUE(picture.has_value()) << picture.error().message();
  EXPECT_TRUE(picture->info.has_alpha);
  EXPECT_EQ(picture->Pixel(0, 1), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(picture->Pixel(1, 1), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(picture->Pixel(2, 1), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(picture->Pixel(0, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(picture->Pixel(1, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(picture->Pixel(2, 0), (Rgba{0, 255, 0, 255}));

  // The same stream with a run one pixel too long, and with a move below
  // the picture: both damage.
  fixture.pixels = {4, 0, 0, 1};
  EXPECT_TRUE(Decode(fixture).error().Is(kCorruptPicture));
  fixture.pixels = {0, 2, 0, 3, 0, 1};
  EXPECT_TRUE(Decode(fixture).error().Is(kCorruptPicture));
}

TEST(BmpDecoder, AlphaOnlyFromAnAlphaMask) {
  for (const char* name : {"rgba32-1.bmp", "rgba32abf.bmp"}) {
    SCOPED_TRACE(name);
    const DecodedPicture picture = MustDecode(std::string("bmpsuite/q/") + name);
    EXPECT_TRUE(picture.info.has_alpha);
    EXPECT_FALSE(picture.info.alpha_premultiplied);
  }
  // One pixel 0x80FF4020 (A R G B); the colour stays as stored: straight.
  BmpFixture fixture;
  fixture.bits = 32;
  fixture.compression = 3;
  fixture.header_size = 124;
  fixture.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  fixture.pixels = {0x20, 0x40, 0xFF, 0x80};
  Result<DecodedPicture> picture = Decode(fixture);
  ASSERT_TRUE(picture.has_value()) << picture.error().message();
  EXPECT_TRUE(picture->info.has_alpha);
  EXPECT_EQ(picture->Pixel(0, 0), (Rgba{255, 64, 32, 128}));
  // The same bytes as BI_RGB: the fourth byte is padding.
  fixture.compression = 0;
  picture = Decode(fixture);
  ASSERT_TRUE(picture.has_value()) << picture.error().message();
  EXPECT_FALSE(picture->info.has_alpha);
  EXPECT_EQ(picture->Pixel(0, 0), (Rgba{255, 64, 32, 255}));
}

TEST(BmpDecoder, RefusesBadFilesWithAKind) {
  struct Case {
    const char* name;
    const ErrorKind* kind;  // null: the damage is harmless and the file decodes
  };
  const Case cases[] = {
      {"badbitcount.bmp", &kCorruptPicture},       {"badfilesize.bmp", nullptr},
      {"badheadersize.bmp", &kUnsupportedPicture}, {"badpalettesize.bmp", &kCorruptPicture},
      {"badplanes.bmp", &kCorruptPicture},         {"badrle.bmp", &kCorruptPicture},
      {"badrle4.bmp", &kCorruptPicture},           {"badwidth.bmp", &kCorruptPicture},
      {"pal8badindex.bmp", &kCorruptPicture},      {"reallybig.bmp", &kTooManyPixels},
      {"rletopdown.bmp", &kCorruptPicture},        {"shortfile.bmp", &kCorruptPicture},
  };
  ASSERT_EQ(FilesIn("bmpsuite/b").size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = ReadBytes(TestImage(std::string("bmpsuite/b/") + c.name));
    Result<DecodedPicture> picture = DecodeAll(bytes);
    if (c.kind == nullptr) {
      EXPECT_TRUE(picture.has_value()) << picture.error().message();
    } else {
      ASSERT_FALSE(picture.has_value());
      EXPECT_TRUE(picture.error().Is(*c.kind)) << picture.error().message();
    }
  }
}

TEST(BmpDecoder, QuestionableFilesDecodeOrFailWithAKind) {
  // Formats that no mainstream writer produces are refused as unsupported;
  // the rest decode.
  const std::map<std::string, const ErrorKind*> refused = {
      {"rgb24jpeg.bmp", &kUnsupportedPicture},
      {"rgb24png.bmp", &kUnsupportedPicture},
      {"rgb24rle24.bmp", &kUnsupportedPicture},
      {"rgba64.bmp", &kUnsupportedPicture},
  };
  for (const auto& path : FilesIn("bmpsuite/q")) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = ReadBytes(path);
    Result<DecodedPicture> picture = DecodeAll(bytes);
    if (refused.contains(name)) {
      ASSERT_FALSE(picture.has_value());
      EXPECT_TRUE(picture.error().Is(*refused.at(name))) << picture.error().message();
    } else {
      ASSERT_TRUE(picture.has_value()) << picture.error().message();
      EXPECT_EQ(picture->info.width, 127u);
      EXPECT_EQ(picture->info.height, 64u);
    }
  }
}

TEST(BmpDecoder, ChecksTheSizeBeforeThePixels) {
  // No pixel data at all: only the header is there to refuse.
  BmpFixture fixture;
  fixture.width = 100000;
  fixture.height = -100000;
  Result<DecodedPicture> picture = Decode(fixture);
  ASSERT_FALSE(picture.has_value());
  EXPECT_TRUE(picture.error().Is(kTooManyPixels)) << picture.error().message();

  for (auto [width, height] : {std::pair{0, 5}, std::pair{5, 0}}) {
    fixture.width = width;
    fixture.height = height;
    picture = Decode(fixture);
    ASSERT_FALSE(picture.has_value());
    EXPECT_TRUE(picture.error().Is(kCorruptPicture)) << picture.error().message();
  }
}

}  // namespace
}  // namespace tolva::imaging
