#include "imaging/picture_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace tolva::imaging {
namespace {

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

}  // namespace
}  // namespace tolva::imaging
