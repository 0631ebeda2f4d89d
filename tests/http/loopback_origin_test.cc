// Host and Origin values taken apart, and which hosts are loopback names.
#include "http/loopback_origin.h"

#include <gtest/gtest.h>

namespace tolva::http {
namespace {

TEST(SplitHostAndPort, TakesExactlyHostAndPort) {
  static const struct {
    const char* text;
    bool ok;
    const char* host = "";
    std::optional<uint16_t> port = std::nullopt;
  } kCases[] = {
      {"localhost", true, "localhost", std::nullopt},
      {"localhost:22113", true, "localhost", 22113},
      {"localhost:", true, "localhost", std::nullopt},  // an empty port is the default
      {"localhost:0", true, "localhost", 0},
      {"localhost:065535", true, "localhost", 65535},
      {"127.0.0.1:80", true, "127.0.0.1", 80},
      {"[::1]", true, "[::1]", std::nullopt},
      {"[::1]:8080", true, "[::1]", 8080},
      {"[::ffff:127.0.0.1]:1", true, "[::ffff:127.0.0.1]", 1},
      {"my_box-2.Example.", true, "my_box-2.Example.", std::nullopt},
      // Bad ports.
      {"localhost:65536", false},
      {"localhost:99999999999999999999", false},
      {"localhost:-1", false},
      {"localhost:80x", false},
      {"localhost: 80", false},
      {"localhost:80:81", false},
      // Userinfo, paths and other bytes no host holds.
      {"evil.test:80@127.0.0.1", false},
      {"user@localhost", false},
      {"localhost/", false},
      {"localhost?x", false},
      {"local%68ost", false},
      {"local host", false},
      {"localhost\t", false},
      {"", false},
      {":80", false},
      // IPv6 literals: bracketed, valid, without a zone.
      {"::1", false},
      {"[::1", false},
      {"[::1]x", false},
      {"[]", false},
      {"[::g]", false},
      {"[fe80::1%25eth0]", false},
      {"[localhost]", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::optional<HostAndPort> parts = SplitHostAndPort(c.text);
    ASSERT_EQ(parts.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(parts->host, c.host);
    EXPECT_EQ(parts->port, c.port);
  }
}

TEST(IsLoopbackName, OnlyNamesThatAlwaysMeanThisMachine) {
  static const struct {
    const char* host;
    bool loopback;
  } kCases[] = {
      {"localhost", true},
      {"LOCALHOST", true},
      {"LocalHost", true},
      {"localhost.", true},
      {"app.localhost", true},
      {"a.b.LOCALHOST.", true},
      {"127.0.0.1", true},
      {"127.255.255.254", true},
      {"127.0.0.0", true},
      {"[::1]", true},
      {"[0:0:0:0:0:0:0:1]", true},
      {"[::ffff:127.0.0.1]", true},
      {"[::FFFF:127.1.2.3]", true},
      {"[::ffff:7f00:1]", true},  // how browsers write [::ffff:127.0.0.1]
      // Names under someone else's control, whatever they resolve to.
      {"localhost.evil.test", false},
      {"evillocalhost", false},
      {"127.0.0.1.nip.io", false},
      {"localhost..", false},
      {".localhost", false},
      {"a..localhost", false},
      {"localhost.localdomain", false},
      // Addresses that are not loopback, or not in the one strict form.
      {"0.0.0.0", false},
      {"128.0.0.1", false},
      {"127.1", false},
      {"127.0.1", false},
      {"2130706433", false},
      {"0x7f.0.0.1", false},
      {"0177.0.0.1", false},
      {"127.0.0.01", false},
      {"127.0.0.256", false},
      {"127.0.0.1.", false},
      {"[::2]", false},
      {"[fe80::1]", false},
      {"[::]", false},
      {"[::127.0.0.1]", false},  // IPv4-compatible, not mapped
      {"[::ffff:10.0.0.1]", false},
      {"[::ffff:0.0.0.0]", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsLoopbackName(c.host), c.loopback) << c.host;
  }
}

TEST(ParseOrigin, TellsWebOriginsFromOthers) {
  using Kind = OriginParts::Kind;
  static const struct {
    const char* value;
    Kind kind;
    const char* scheme = "";
    const char* host = "";
    std::optional<uint16_t> port = std::nullopt;
  } kCases[] = {
      {"null", Kind::kNull},
      {"http://localhost:5173", Kind::kHttp, "http", "localhost", 5173},
      {"HTTPS://Evil.Test", Kind::kHttp, "https", "Evil.Test"},
      {"http://[::1]:3000", Kind::kHttp, "http", "[::1]", 3000},
      {"file://", Kind::kOtherScheme},
      {"app://-", Kind::kOtherScheme},
      {"tauri://localhost", Kind::kOtherScheme},
      {"chrome-extension://abcdef", Kind::kOtherScheme},
      {"x+y.z-w:anything", Kind::kOtherScheme},
      // Not origins: refused rather than guessed at.
      {"http://localhost/", Kind::kMalformed},
      {"http://localhost/path", Kind::kMalformed},
      {"http://user:secret@localhost", Kind::kMalformed},
      {"http://evil.test:80@127.0.0.1", Kind::kMalformed},
      {"http:localhost", Kind::kMalformed},
      {"http://", Kind::kMalformed},
      {"https://localhost:99999", Kind::kMalformed},
      {"localhost", Kind::kMalformed},
      {"NULL", Kind::kMalformed},
      {"", Kind::kMalformed},
      {"1http://x", Kind::kMalformed},
      {"://x", Kind::kMalformed},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    const OriginParts parts = ParseOrigin(c.value);
    EXPECT_EQ(parts.kind, c.kind);
    if (c.kind != Kind::kHttp) continue;
    EXPECT_EQ(parts.scheme, c.scheme);
    EXPECT_EQ(parts.authority.host, c.host);
    EXPECT_EQ(parts.authority.port, c.port);
  }
}

}  // namespace
}  // namespace tolva::http
