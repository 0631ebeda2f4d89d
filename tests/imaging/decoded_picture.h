// Test helpers for the picture decoders: reading the public test pictures,
// decoding a picture whole, and looking at one of its pixels.
#ifndef TOLVA_TESTS_IMAGING_DECODED_PICTURE_H_
#define TOLVA_TESTS_IMAGING_DECODED_PICTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/picture_decoder.h"

namespace tolva::imaging::testing {

// A path below the public test pictures' folder.
inline std::filesystem::path TestImage(const std::string& relative) {
  return std::filesystem::path(TOLVA_TEST_IMAGES_DIR) / relative;
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files of a test picture folder, sorted by name.
inline std::vector<std::filesystem::path> FilesIn(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(TestImage(folder))) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct DecodedPicture {
  PictureInfo info;
  std::vector<uint8_t> rgba;

  std::array<uint8_t, 4> Pixel(uint32_t x, uint32_t y) const {
    const size_t at = (size_t{y} * info.width + x) * kBytesPerPixel;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
  }
};

// Opens `bytes` by content and reads every row, `band` rows a call.
inline Result<DecodedPicture> DecodeAll(std::span<const uint8_t> bytes, uint32_t band = 7) {
  Result<std::unique_ptr<PictureDecoder>> decoder = OpenPicture(bytes);
  if (!decoder) return std::unexpected(decoder.error());
  DecodedPicture picture;
  picture.info = (*decoder)->info();
  const size_t row_size = size_t{picture.info.width} * kBytesPerPixel;
  picture.rgba.resize(row_size * picture.info.height);
  uint32_t done = 0;
  while (true) {
    const uint32_t asked = std::min(band, picture.info.height - done + 1);
    // One row of slack shows a decoder that writes more rows than it says.
    std::vector<uint8_t> rows(row_size * (asked + 1), 0xA5);
    Result<uint32_t> got = (*decoder)->ReadRows(rows.data(), asked);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    if (*got > asked || done + *got > picture.info.height || rows[row_size * *got] != 0xA5) {
      return std::unexpected(Error::Internal("the decoder wrote more rows than it may"));
    }
    std::copy_n(rows.begin(), row_size * *got, picture.rgba.begin() + row_size * done);
    done += *got;
  }
  if (done != picture.info.height) {
    return std::unexpected(Error::Internal("the decoder stopped before the last row"));
  }
  return picture;
}

// DecodeAll of a test picture, with a test failure (and an empty picture)
// when it does not decode.
inline DecodedPicture MustDecode(const std::string& relative) {
  const std::vector<uint8_t> bytes = ReadBytes(TestImage(relative));
  Result<DecodedPicture> picture = DecodeAll(bytes);
  EXPECT_TRUE(picture.has_value()) << relative << ": " << picture.error().message();
  return picture.value_or(DecodedPicture{});
}

}  // namespace tolva::imaging::testing

#endif  // TOLVA_TESTS_IMAGING_DECODED_PICTURE_H_
