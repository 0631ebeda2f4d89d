// Small JPEG files made and read back with libjpeg for the imaging tests:
// pictures with a known content, an EXIF block spliced in, and a decoded
// thumbnail with the parameters its file declares.
#ifndef TOLVA_TESTS_IMAGING_JPEG_TEST_UTIL_H_
#define TOLVA_TESTS_IMAGING_JPEG_TEST_UTIL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tolva::imaging::testing {

enum class TestColour { kRgb, kGray, kCmyk };

// A JPEG of `width` x `height` pixels at quality 95 whose pixel (x, y) has
// channels pixels[(y * width + x) * channels + c]: 3 channels for kRgb, 1
// for kGray, 4 (C, M, Y, K as stored, Adobe-inverted) for kCmyk.
std::string MakeJpeg(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels,
                     TestColour colour = TestColour::kRgb, bool progressive = false,
                     bool full_chroma = false);

// `jpeg` with an APP1 EXIF segment right after its start-of-image marker,
// whose IFD0 holds the orientation tag with `value`.
std::string WithExifOrientation(const std::string& jpeg, uint16_t value, bool big_endian = true);

// What libjpeg reads from a file: its declared parameters and its pixels as
// RGB. `ok` is false when libjpeg failed or warned.
struct DecodedJpeg {
  bool ok = false;
  uint32_t width = 0;
  uint32_t height = 0;
  bool progressive = false;
  int components = 0;
  int sampling[3][2] = {};  // h, v per component
  std::vector<uint8_t> rgb;
};
DecodedJpeg DecodeJpeg(const std::string& jpeg);

// The bytes of a file, or an empty string.
std::string ReadFile(const std::string& path);

}  // namespace tolva::imaging::testing

#endif  // TOLVA_TESTS_IMAGING_JPEG_TEST_UTIL_H_
