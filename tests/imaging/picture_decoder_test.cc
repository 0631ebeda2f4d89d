#include "imaging/picture_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "decoded_picture.h"

namespace tolva::imaging {
namespace {

using testing::DecodeAll;
using testing::DecodedPicture;
using testing::ReadBytes;
using testing::TestImage;

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(OpenPicture, RefusesWhatNoSignatureNames) {
  for (std::string_view text : {std::string_view(""), std::string_view("RIFF\0\0\0\0WEBPVP8 ", 16),
                                std::string_view("hello"), std::string_view("\xFF")}) {
    const std::vector<uint8_t> bytes = Bytes(text);
    auto decoder = OpenPicture(bytes);
    ASSERT_FALSE(decoder.has_value());
    EXPECT_TRUE(decoder.error().Is(kUnsupportedPicture));
  }
}

TEST(OpenPicture, RefusesWebP) {
  for (const char* name : {"lossless1.webp", "lossy_alpha1.webp", "test.webp"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = ReadBytes(TestImage(std::string("webp/") + name));
    auto decoder = OpenPicture(bytes);
    ASSERT_FALSE(decoder.has_value());
    EXPECT_TRUE(decoder.error().Is(kUnsupportedPicture));
  }
}

// Every decoder, on cuts of a valid file that lose pixel data: the header
// alone, cuts from an eighth to seven eighths of the file, and, where the
// pixels run to the end of the file (not in these TIFFs, whose directory or
// tag values come last), a cut 13 bytes short of the end.
TEST(OpenPicture, TruncatedFilesAreCorrupt) {
  const char* const files[] = {
      "pngsuite/basn2c08.png",          "pngsuite/basi6a08.png",
      "pngsuite/z00n2c08.png",          "giflib/solid2.gif",
      "giflib/treescap-interlaced.gif", "gif-test-suite/static_transparent.gif",
      "bmpsuite/g/rgb24.bmp",           "bmpsuite/g/pal1.bmp",
      "bmpsuite/g/pal8rle.bmp",         "bmpsuite/g/pal4rle.bmp",
      "libtiff/rgb-3c-8b.tiff",         "libtiff/deflate-last-strip-extra-data.tiff",
      "libtiff/quad-tile.jpg.tiff",     "libtiff/ojpeg_zackthecat_subsamp22_single_strip.tiff",
  };
  for (const char* file : files) {
    const std::vector<uint8_t> whole = ReadBytes(TestImage(file));
    ASSERT_GT(whole.size(), 100u) << file;  // so that every cut keeps the signature
    ASSERT_TRUE(DecodeAll(whole).has_value()) << file;
    const size_t n = whole.size();
    std::vector<size_t> lengths = {40, n / 8, n / 4, n / 2, n * 3 / 4, n * 7 / 8};
    if (!std::string_view(file).starts_with("libtiff/")) lengths.push_back(n - 13);
    for (size_t length : lengths) {
      SCOPED_TRACE(std::string(file) + " cut to " + std::to_string(length));
      const std::vector<uint8_t> cut(whole.begin(), whole.begin() + length);
      Result<DecodedPicture> picture = DecodeAll(cut);
      ASSERT_FALSE(picture.has_value());
      EXPECT_TRUE(picture.error().Is(kCorruptPicture)) << picture.error().message();
    }
  }
}

}  // namespace
}  // namespace tolva::imaging
