// Which Host and Origin values pass, with and without the user's extra
// entries, and what the console is told of a refusal.
#include "http/origin_policy.h"

#include <gtest/gtest.h>

namespace tolva::http {
namespace {

TEST(OriginPolicy, LoopbackOnlyByDefault) {
  const OriginPolicy policy;
  static const struct {
    const char* host;
    bool allowed;
  } kHosts[] = {
      {"localhost:22113", true},
      {"LOCALHOST.:1", true},
      {"127.0.0.1", true},
      {"[::1]:22113", true},
      {"evil.test", false},
      {"localhost.evil.test:22113", false},
      {"evil.test:80@127.0.0.1", false},
      {"", false},
  };
  for (const auto& c : kHosts) {
    EXPECT_EQ(policy.AllowsHost(c.host), c.allowed) << c.host;
  }
  static const struct {
    const char* origin;
    bool allowed;
  } kOrigins[] = {
      {"http://localhost:5173", true},
      {"https://app.localhost", true},
      {"http://127.0.0.1:22113", true},
      {"http://[::ffff:7f00:1]", true},
      {"null", true},
      {"file://", true},
      {"app://-", true},
      {"tauri://localhost", true},
      {"http://evil.test", false},
      {"https://localhost.evil.test", false},
      {"http://127.0.0.1.nip.io:22113", false},
      {"http://2130706433", false},
      {"http://[fe80::1]", false},
      {"http://localhost/", false},
      {"garbage", false},
      {"", false},
  };
  for (const auto& c : kOrigins) {
    EXPECT_EQ(policy.AllowsOrigin(c.origin), c.allowed) << c.origin;
  }
}

TEST(OriginPolicy, ExtraOriginsAndHostNames) {
  const OriginPolicy policy(
      " http://front.example:8080/,HTTPS://Secure.Example:443\tmybox.lan., [fe80::1] ,,");
  EXPECT_TRUE(policy.ignored_entries().empty());
  static const struct {
    const char* origin;
    bool allowed;
  } kOrigins[] = {
      {"http://front.example:8080", true},   {"http://FRONT.example.:8080", true},
      {"http://front.example", false},        // another port
      {"https://front.example:8080", false},  // another scheme
      {"https://secure.example", true},       // the default port, written or not
      {"https://secure.example:443", true},  {"http://secure.example", false},
      {"http://mybox.lan:3000", true},  // a listed host name, any port and scheme
      {"https://MYBOX.LAN.", true},          {"http://www.mybox.lan", false},
      {"http://[fe80::1]:1", true},          {"http://localhost:1", true},
      {"http://evil.test", false},
  };
  for (const auto& c : kOrigins) {
    EXPECT_EQ(policy.AllowsOrigin(c.origin), c.allowed) << c.origin;
  }
  static const struct {
    const char* host;
    bool allowed;
  } kHosts[] = {
      {"mybox.lan:22113", true},  {"MyBox.Lan.", true},     {"[fe80::1]:22113", true},
      {"localhost", true},        {"front.example", false},  // origins name no host
      {"other.mybox.lan", false},
  };
  for (const auto& c : kHosts) {
    EXPECT_EQ(policy.AllowsHost(c.host), c.allowed) << c.host;
  }
}

TEST(OriginPolicy, EntriesThatAreNeitherAreIgnored) {
  const OriginPolicy policy(
      "localhost:3000 ftp://files.example http://a/path http://x@y bad%name mybox: good.lan");
  EXPECT_EQ(policy.ignored_entries(),
            (std::vector<std::string>{"localhost:3000", "ftp://files.example", "http://a/path",
                                      "http://x@y", "bad%name", "mybox:"}));
  EXPECT_TRUE(policy.AllowsHost("good.lan"));
  EXPECT_FALSE(policy.AllowsHost("mybox"));
}

TEST(OriginPolicy, RefusalNamesTheHeaderPrintably) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  static const struct {
    Headers headers;
    std::optional<std::string> refusal;
  } kCases[] = {
      {{}, std::nullopt},
      {{{"host", "localhost:22113"}, {"origin", "null"}}, std::nullopt},
      {{{"Host", "evil.test:22113"}}, "Host \"evil.test:22113\""},
      {{{"Host", "localhost"}, {"Origin", "http://evil.test"}}, "Origin \"http://evil.test\""},
      // A second Host cannot slip a foreign name past the first.
      {{{"Host", "localhost"}, {"HOST", "evil.test"}}, "Host \"evil.test\""},
      {{{"Origin", "http://localhost"}, {"Origin", "https://evil.test"}},
       "Origin \"https://evil.test\""},
      // Control and non-ASCII bytes escaped; userinfo never printed.
      {{{"Host", "evil\t\x1b[2J\xc3\xa9.test\"\\"}},
       "Host \"evil\\x09\\x1b[2J\\xc3\\xa9.test\\\"\\\\\""},
      {{{"Origin", "http://user:secret@evil.test"}}, "Origin \"http://***@evil.test\""},
      {{{"Host", "user:secret@evil.test"}}, "Host \"***@evil.test\""},
  };
  const OriginPolicy policy;
  for (const auto& c : kCases) {
    Request request;
    request.headers = c.headers;
    EXPECT_EQ(policy.Refusal(request), c.refusal) << c.refusal.value_or("<passes>");
  }
}

}  // namespace
}  // namespace tolva::http
