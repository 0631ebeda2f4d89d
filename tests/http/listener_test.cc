// The port text of the listening address.
#include "http/listener.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tolva::http {
namespace {

TEST(DecimalPort, ChecksTheValueHoweverItIsWritten) {
  static const struct {
    std::string text;
    std::optional<int> port;
  } cases[] = {
      {"0", 0},
      {"22113", 22113},
      {"65535", 65535},
      {"0000018194", 18194},
      {"00000", 0},
      {"065535", 65535},
      {"65536", std::nullopt},
      {"99999", std::nullopt},
      {"100000", std::nullopt},
      {"0000065536", std::nullopt},
      {std::string(400, '9'), std::nullopt},
      {std::string(400, '0') + "80", 80},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+80", std::nullopt},
      {"80x", std::nullopt},
      {" 80", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecimalPort(c.text), c.port) << c.text;
  }
}

TEST(ListenerOpen, RefusesPortsOutOfRangeWithTheAddress) {
  for (const char* text : {"65536", "0000099999", "-1", "80x", ""}) {
    const auto listener = Listener::Open(text);
    ASSERT_FALSE(listener) << text;
    EXPECT_TRUE(
        listener.error().message().starts_with("listen tcp 127.0.0.1:" + std::string(text) + ": "))
        << listener.error().message();
  }
}

}  // namespace
}  // namespace tolva::http
