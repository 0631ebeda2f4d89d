#include "http/request.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tolva::http {
namespace {

using namespace std::string_literals;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The router matches the decoded path unless the path as sent is not the
// standard encoding of it; then it matches the path as sent.
TEST(SetRequestTarget, SplitsPathRawPathAndQuery) {
  static const struct {
    const char* target;
    std::string path;
    const char* raw_path;
    const char* raw_query;
  } kCases[] = {
      {"/", "/", "", ""},
      {"/api/v1/images", "/api/v1/images", "", ""},
      {"/api/v1/images?x=1&y=2", "/api/v1/images", "", "x=1&y=2"},
      {"/a?", "/a", "", ""},
      {"/a?b?c", "/a", "", "b?c"},
      {"/a?x=%zz", "/a", "", "x=%zz"},  // the query is decoded later, pair by pair
      // Standard escapes: the decoded path is matched.
      {"/a%20b", "/a b", "", ""},
      {"/a%3Fb", "/a?b", "", ""},
      {"/caf%C3%A9", "/caf\xC3\xA9", "", ""},
      {"/a%00b", "/a\0b"s, "", ""},
      // '+' is no space in a path, and the path's reserved marks stay as sent.
      {"/a+b", "/a+b", "", ""},
      {"/$&+,:;=@-_.~", "/$&+,:;=@-_.~", "", ""},
      // Anything else: the path as sent is matched.
      {"/a%2Fb", "/a/b", "/a%2Fb", ""},
      {"/a%2fb?q", "/a/b", "/a%2fb", "q"},
      {"/a%41", "/aA", "/a%41", ""},
      {"/%7Euser", "/~user", "/%7Euser", ""},
      {"/caf%c3%a9", "/caf\xC3\xA9", "/caf%c3%a9", ""},
      {"/caf\xC3\xA9", "/caf\xC3\xA9", "/caf\xC3\xA9", ""},
      {"/a b", "/a b", "/a b", ""},
      // Absolute form: scheme and authority are dropped.
      {"http://localhost:8080/api/version?pretty", "/api/version", "", "pretty"},
      {"HTTPS://localhost/x", "/x", "", ""},
      {"http://localhost", "/", "", ""},
      {"http://localhost?pretty", "/", "", "pretty"},
      {"*", "*", "*", ""},  // not the standard encoding ("%2A"), though routed alike
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.target);
    Request request;
    request.raw_path = "stale";
    request.raw_query = "stale";
    ASSERT_TRUE(SetRequestTarget(c.target, request));
    EXPECT_EQ(request.target, c.target);
    EXPECT_EQ(request.path, c.path);
    EXPECT_EQ(request.raw_path, c.raw_path);
    EXPECT_EQ(request.raw_query, c.raw_query);
  }
}

TEST(SetRequestTarget, RefusesBadEscapesAndOtherForms) {
  for (const char* target : {"/a%zz", "/a%2", "/a%", "/%%41", "/a%2?x=1", "/a%g0", "", "api",
                             "?x=1", "ftp://host/x", "**"}) {
    SCOPED_TRACE(target);
    Request request;
    const Status status = SetRequestTarget(target, request);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code(), ErrorCode::kInvalidArgument);
  }
}

TEST(Request, QueryParamsDecodeEachPairAndDropBadOnes) {
  static const struct {
    const char* raw_query;
    Pairs params;
  } kCases[] = {
      {"", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
      {"q=a+b%20c%2B%26", {{"q", "a b c+&"}}},
      {"a+b=c", {{"a b", "c"}}},
      {"pretty", {{"pretty", ""}}},
      {"pretty=", {{"pretty", ""}}},
      {"=x", {{"", "x"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"&&a=1&", {{"a", "1"}}},
      {"a=%zz&b=1", {{"b", "1"}}},
      {"%zz=1&b=2", {{"b", "2"}}},
      {"a=%&b=%4", {}},
      {"a=1;b=2&c=3", {{"c", "3"}}},  // semicolons no longer separate pairs
      {"caf%C3%A9=%E3%81%82", {{"caf\xC3\xA9", "\xE3\x81\x82"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.raw_query);
    Request request;
    request.raw_query = c.raw_query;
    EXPECT_EQ(request.QueryParams(), c.params);
  }
}

TEST(Request, QueryParamLookUpIsExactAndTakesTheFirstValue) {
  Request request;
  ASSERT_TRUE(SetRequestTarget("/x?Pretty&tag=a&tag=b&empty=&bad=%zz", request));
  EXPECT_FALSE(request.HasQueryParam("pretty"));
  EXPECT_TRUE(request.HasQueryParam("Pretty"));
  EXPECT_TRUE(request.HasQueryParam("empty"));
  EXPECT_FALSE(request.HasQueryParam("bad"));
  EXPECT_EQ(request.QueryParam("tag"), "a");
  EXPECT_EQ(request.QueryParam("empty"), "");
  EXPECT_EQ(request.QueryParam("missing"), "");
}

TEST(Request, HeaderIgnoresLetterCaseAndTakesTheFirst) {
  Request request;
  request.headers = {
      {"content-type", "application/json"}, {"X-Twice", "first"}, {"x-twice", "second"}};
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_EQ(request.Header("CONTENT-TYPE"), "application/json");
  EXPECT_EQ(request.Header("X-Twice"), "first");
  EXPECT_EQ(request.Header("Content-Typ"), std::nullopt);
  EXPECT_EQ(request.Header("Accept"), std::nullopt);
}

TEST(EscapePath, EncodesWithUpperCaseHexAndKeepsPathMarks) {
  EXPECT_EQ(EscapePath("/a b/caf\xC3\xA9?#%"), "/a%20b/caf%C3%A9%3F%23%25");
  EXPECT_EQ(EscapePath("/$&+,/:;=@-_.~AZaz09"), "/$&+,/:;=@-_.~AZaz09");
  EXPECT_EQ(EscapePath("!*'()"), "%21%2A%27%28%29");
  EXPECT_EQ(EscapePath("\0\xFF"s), "%00%FF");
}

}  // namespace
}  // namespace tolva::http
