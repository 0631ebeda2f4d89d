// Media types and dispositions with RFC 2231 parameters.
#include "http/media_type.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tolva::http {
namespace {

using Params = std::map<std::string, std::string, std::less<>>;

TEST(ParseMediaType, TypeAndParameters) {
  static const struct {
    const char* value;
    const char* type;
    Params params;
  } cases[] = {
      {"Multipart/Form-Data; Boundary=AbC", "multipart/form-data", {{"boundary", "AbC"}}},
      {" form-data ;name = \"f\" ; ", "form-data", {{"name", "f"}}},
      // A backslash escapes only a tspecial: Windows paths arrive unescaped.
      {R"(form-data; filename="C:\dir\a \"b\".png")",
       "form-data",
       {{"filename", R"(C:\dir\a "b".png)"}}},
      {"form-data; filename=a.png; filename*=UTF-8''%E7%8C%AB.png",
       "form-data",
       {{"filename", "\xe7\x8c\xab.png"}}},
      {"form-data; filename*0=\"ab\"; filename*1*=%41%42; filename*2=c",
       "form-data",
       {{"filename", "abABc"}}},
      {"form-data; filename*0*=us-ascii'en'%41; filename*1=b", "form-data", {{"filename", "Ab"}}},
      // An unknown charset or a bad escape drops the extended value.
      {"form-data; filename=a.png; filename*=ISO-8859-1''%E9.png",
       "form-data",
       {{"filename", "a.png"}}},
      {"form-data; filename=a.png; filename*=UTF-8''%G1", "form-data", {{"filename", "a.png"}}},
      {"form-data; name=a; name=a", "form-data", {{"name", "a"}}},
  };
  for (const auto& c : cases) {
    const Result<MediaType> media = ParseMediaType(c.value);
    ASSERT_TRUE(media) << c.value << ": " << media.error().message();
    EXPECT_EQ(media->type, c.type) << c.value;
    EXPECT_EQ(media->params, c.params) << c.value;
  }
}

TEST(ParseMediaType, RefusesMalformedValues) {
  static const struct {
    const char* value;
    const char* message;
  } cases[] = {
      {"", "mime: no media type"},
      {"text/", "mime: expected token after slash"},
      {"text plain", "mime: expected slash after first token"},
      {"text/plain/x", "mime: unexpected content after media subtype"},
      // Braces are not HTTP token characters.
      {"text/{plain}", "mime: expected token after slash"},
      {"text/plain; {a}=b", "mime: invalid media parameter"},
      {"text/plain; a=\"open", "mime: invalid media parameter"},
      {"text/plain; a=b; a=c", "mime: duplicate parameter name"},
  };
  for (const auto& c : cases) {
    const Result<MediaType> media = ParseMediaType(c.value);
    ASSERT_FALSE(media) << c.value;
    EXPECT_EQ(media.error().message(), c.message) << c.value;
  }
}

}  // namespace
}  // namespace tolva::http
