#include <gtest/gtest.h>

#include <array>
#include <cstdint>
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

// One frame of a GIF fixture.
struct Frame {
  uint16_t left = 0;
  uint16_t top = 0;
  uint16_t width = 1;
  uint16_t height = 1;
  std::vector<uint8_t> indices;  // row by row
  int transparent = -1;          // a graphics control extension when >= 0
  bool interlaced = false;       // then `indices` are in stored (pass) order
};

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}

// LZW data of minimum code size 2 that codes each index after a clear code,
// so every code keeps 3 bits: no compression, but valid.
void PutPixels(std::vector<uint8_t>& out, const std::vector<uint8_t>& indices) {
  std::vector<uint16_t> codes;
  for (uint8_t index : indices) {
    codes.push_back(4);  // clear
    codes.push_back(index);
  }
  codes.push_back(5);  // end of information
  std::vector<uint8_t> data;
  uint32_t bits = 0, count = 0;
  for (uint16_t code : codes) {
    bits |= uint32_t{code} << count;
    count += 3;
    while (count >= 8) {
      data.push_back(bits & 0xFF);
      bits >>= 8;
      count -= 8;
    }
  }
  if (count > 0) data.push_back(bits & 0xFF);
  out.push_back(2);
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + at, data.begin() + at + n);
  }
  out.push_back(0);
}

// A GIF89a with a `screen_width` x `screen_height` logical screen and,
// unless `global_map` is false, a global map of black, white, red, green.
std::vector<uint8_t> MakeGif(uint16_t screen_width, uint16_t screen_height,
                             const std::vector<Frame>& frames, bool global_map = true) {
  std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(out, screen_width);
  Put16(out, screen_height);
  out.push_back(global_map ? 0x81 : 0x00);
  out.push_back(0);
  out.push_back(0);
  if (global_map) out.insert(out.end(), {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 0});
  for (const Frame& frame : frames) {
    if (frame.transparent >= 0) {
      out.insert(out.end(), {0x21, 0xF9, 4, 1, 0, 0, static_cast<uint8_t>(frame.transparent), 0});
    }
    out.push_back(0x2C);
    Put16(out, frame.left);
    Put16(out, frame.top);
    Put16(out, frame.width);
    Put16(out, frame.height);
    out.push_back(frame.interlaced ? 0x40 : 0x00);
    PutPixels(out, frame.indices);
  }
  out.push_back(0x3B);
  return out;
}

constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};

TEST(GifDecoder, DecodesEveryTestFile) {
  for (const std::string folder : {"gif-test-suite", "giflib"}) {
    for (const auto& path : FilesIn(folder)) {
      const std::string name = path.filename().string();
      SCOPED_TRACE(name);
      const std::vector<uint8_t> bytes = ReadBytes(path);
      Result<DecodedPicture> picture = DecodeAll(bytes);
      ASSERT_TRUE(picture.has_value()) << picture.error().message();
      // In these files the first frame covers the logical screen.
      EXPECT_EQ(picture->info.width, bytes[6] | bytes[7] << 8);
      EXPECT_EQ(picture->info.height, bytes[8] | bytes[9] << 8);
      // A transparent index is named in the file name, or welcome2's.
      const bool transparent =
          (name.find("trans") != std::string::npos && name.find("nontrans") == std::string::npos) ||
          name == "welcome2.gif";
      EXPECT_EQ(picture->info.has_alpha, transparent);
      EXPECT_FALSE(picture->info.alpha_premultiplied);
    }
  }
}

TEST(GifDecoder, GivesTheFirstFrameOfAnAnimation) {
  // These animations start with the frame their static twin holds; the
  // later frames differ and must not be drawn over it.
  EXPECT_EQ(MustDecode("gif-test-suite/animated_loop.gif").rgba,
            MustDecode("gif-test-suite/static_nontransparent.gif").rgba);
  EXPECT_EQ(MustDecode("gif-test-suite/animated_transparent_loop.gif").rgba,
            MustDecode("gif-test-suite/static_transparent.gif").rgba);
  // A first frame placed outside the logical screen is still the picture.
  EXPECT_EQ(MustDecode("gif-test-suite/animated_transparent_loop_frames_out_of_bounds.gif").rgba,
            MustDecode("gif-test-suite/static_transparent.gif").rgba);

  const std::vector<uint8_t> bytes =
      MakeGif(4, 4, {Frame{.width = 2, .height = 1, .indices = {2, 3}}, Frame{.indices = {1}}});
  Result<DecodedPicture> picture = DecodeAll(bytes);
  ASSERT_TRUE(picture.has_value()) << picture.error().message();
  EXPECT_EQ(picture->Pixel(0, 0), kRed);
  EXPECT_EQ(picture->Pixel(1, 0), kGreen);
}

TEST(GifDecoder, ThePictureIsTheFramesOwnRectangle) {
  // A 3x2 frame on a 10x10 screen, at (1, 2) wholly inside it and at
  // (9, 9) partly outside: either way a 3x2 picture of the frame's pixels.
  for (uint16_t at : {1, 9}) {
    SCOPED_TRACE(at);
    const std::vector<uint8_t> bytes = MakeGif(
        10, 10,
        {Frame{.left = at, .top = at, .width = 3, .height = 2, .indices = {0, 1, 2, 3, 2, 1}}});
    Result<DecodedPicture> picture = DecodeAll(bytes);
    ASSERT_TRUE(picture.has_value()) << picture.error().message();
    EXPECT_EQ(picture->info.width, 3u);
    EXPECT_EQ(picture->info.height, 2u);
    EXPECT_FALSE(picture->info.has_alpha);
    EXPECT_EQ(picture->Pixel(0, 0), kBlack);
    EXPECT_EQ(picture->Pixel(2, 0), kRed);
    EXPECT_EQ(picture->Pixel(0, 1), kGreen);
    EXPECT_EQ(picture->Pixel(2, 1), kWhite);
  }
}

TEST(GifDecoder, TransparentIndexGivesAlphaZero) {
  const DecodedPicture file = MustDecode("gif-test-suite/static_transparent.gif");
  EXPECT_TRUE(file.info.has_alpha);
  EXPECT_EQ(file.Pixel(0, 0)[3], 0);

  const std::vector<uint8_t> bytes =
      MakeGif(2, 1, {Frame{.width = 2, .height = 1, .indices = {1, 2}, .transparent = 2}});
  Result<DecodedPicture> picture = DecodeAll(bytes);
  ASSERT_TRUE(picture.has_value()) << picture.error().message();
  EXPECT_TRUE(picture->info.has_alpha);
  EXPECT_EQ(picture->Pixel(0, 0), kWhite);
  EXPECT_EQ(picture->Pixel(1, 0), (Rgba{255, 0, 0, 0}));
}

TEST(GifDecoder, DeinterlacesRows) {
  EXPECT_EQ(MustDecode("giflib/treescap-interlaced.gif").rgba,
            MustDecode("giflib/treescap.gif").rgba);
  EXPECT_EQ(MustDecode("gif-test-suite/animated_loop_interlaced.gif").rgba,
            MustDecode("gif-test-suite/animated_loop.gif").rgba);

  // Five one-pixel rows stored in pass order: rows 0 (pass 1), 4 (pass 2),
  // 2 (pass 3), 1 and 3 (pass 4).
  const std::vector<uint8_t> bytes = MakeGif(
      1, 5, {Frame{.width = 1, .height = 5, .indices = {0, 1, 2, 3, 3}, .interlaced = true}});
  Result<DecodedPicture> picture = DecodeAll(bytes, 1);
  ASSERT_TRUE(picture.has_value()) << picture.error().message();
  EXPECT_EQ(picture->Pixel(0, 0), kBlack);
  EXPECT_EQ(picture->Pixel(0, 1), kGreen);
  EXPECT_EQ(picture->Pixel(0, 2), kRed);
  EXPECT_EQ(picture->Pixel(0, 3), kGreen);
  EXPECT_EQ(picture->Pixel(0, 4), kWhite);
}

TEST(GifDecoder, RefusesDamagedStructureAsCorrupt) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> past_map = MakeGif(2, 1, {Frame{.width = 2, .indices = {0, 3}}});
  // A map of two colours where the pixels may use four.
  past_map[10] = 0x80;
  past_map.erase(past_map.begin() + 19, past_map.begin() + 25);
  const Case cases[] = {
      {"an index past a two-colour map", past_map},
      {"no colour map", MakeGif(1, 1, {Frame{.indices = {0}}}, false)},
      {"no frame", MakeGif(1, 1, {})},
      {"fewer pixels than the frame",
       MakeGif(2, 2, {Frame{.width = 2, .height = 2, .indices = {0, 1, 2}}})},
      {"a frame without pixels", MakeGif(1, 1, {Frame{.width = 0, .indices = {}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<DecodedPicture> picture = DecodeAll(c.bytes);
    ASSERT_FALSE(picture.has_value());
    EXPECT_TRUE(picture.error().Is(kCorruptPicture)) << picture.error().message();
  }
}

TEST(GifDecoder, ChecksTheSizeBeforeThePixels) {
  // The largest frame a GIF can declare, and no pixel data to back it.
  std::vector<uint8_t> bytes =
      MakeGif(1, 1, {Frame{.width = 65535, .height = 65535, .indices = {}}});
  Result<DecodedPicture> picture = DecodeAll(bytes);
  ASSERT_FALSE(picture.has_value());
  EXPECT_TRUE(picture.error().Is(kTooManyPixels)) << picture.error().message();
}

}  // namespace
}  // namespace tolva::imaging
