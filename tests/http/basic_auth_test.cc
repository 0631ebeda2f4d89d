// Basic credentials: the Base64 decoder, the parsing for the authentication
// check and the workspace id that handlers read from the same header.
#include "http/basic_auth.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "helper/base64.h"
#include "helper/logged_in_workspace.h"

namespace tolva::http {
namespace {

using namespace std::string_literals;

// Standard Base64 with padding, written independently of the decoder.
std::string Encode(std::string_view bytes) {
  // The index of each symbol is the 6-bit value it stands for: 0-25 upper case, 26-51 lower case,
  // 52-61 digits, then '+' and '/'.
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Each full group of three bytes becomes a 24-bit value cut into four 6-bit indexes; 0xFB 0xFF
  // 0xBF gives 62, 63, 62, 63, written "+/+/" as the decoder test expects.
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 |
                       static_cast<uint8_t>(bytes[i + 1]) << 8 | static_cast<uint8_t>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
  }
  // One byte left fills the first index and the top 2 bits of the second, then two '=' pad to four
  // symbols; 'A' (0x41) gives indexes 16 and 16, "QQ==".
  if (bytes.size() - i == 1) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (bytes.size() - i == 2) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1])
                                                                  << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

TEST(DecodeBase64, RoundTripsEveryLengthAndByte) {
  // A fixed seed repeats the same bytes on every run so a failure can be reproduced; lengths 0 to
  // 40 cover every remainder of three, padded and unpadded.
  std::mt19937 random(7);
  for (size_t length = 0; length <= 40; ++length) {
    for (int round = 0; round < 20; ++round) {
      std::string bytes(length, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      const Result<std::string> decoded = helper::DecodeBase64(Encode(bytes));
      ASSERT_TRUE(decoded) << Encode(bytes) << ": " << decoded.error().message();
      ASSERT_EQ(*decoded, bytes) << Encode(bytes);
    }
  }
}

// CR and LF are skipped anywhere, even between the two '=' signs, while spaces are refused, as the
// next test shows.
TEST(DecodeBase64, AcceptsPaddedTextAndSkipsLineBreaks) {
  static const struct {
    const char* text;
    std::string decoded;
  } kCases[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QUJDRA==", "ABCD"},
      {"+/+/", "\xFB\xFF\xBF"},
      {"AAAA", "\0\0\0"s},
      {"QU\r\nJD", "ABC"},
      {"QQ=\n=", "A"},
      {"QQ==\r\n", "A"},
      {"\n", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const Result<std::string> decoded = helper::DecodeBase64(c.text);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(*decoded, c.decoded);
  }
}

TEST(DecodeBase64, RefusesMalformedTextAndKeepsWhatCameBefore) {
  static const struct {
    const char* text;
    const char* prefix;  // the bytes decoded before the fault
  } kCases[] = {
      {"QQ", ""},                                                   // padding missing
      {"QUI", ""},         {"QQ=", ""},                             // padding cut short
      {"Q===", ""},                                                 // padding after one symbol
      {"=", ""},           {"QQ===", "A"},                          // too much padding
      {"QQ==QQ==", "A"},                                            // data after the padding
      {"QUJD=", "ABC"},    {"QUJDRA", "ABC"}, {"QUJD!UJD", "ABC"},  // outside the alphabet
      {"QUJD-_==", "ABC"},  // the URL alphabet is not the standard one
      {" QQ==", ""},        // spaces are not skipped
      {"QQ== ", "A"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // The prefix starts non-empty so the test can see that the decoder replaces it with exactly
    // the bytes decoded before the fault, not appending to it or leaving it.
    std::string prefix = "untouched";
    const Result<std::string> decoded = helper::DecodeBase64(c.text, &prefix);
    ASSERT_FALSE(decoded) << "decoded to " << *decoded;
    EXPECT_EQ(decoded.error().code(), ErrorCode::kInvalidArgument);
    EXPECT_EQ(prefix, c.prefix);
  }
}

// Joins the scheme text as given with the standard encoding of the credentials, so scheme spelling
// and separator can vary independently of the payload.
std::string Basic(std::string_view scheme_and_separator, std::string_view credentials) {
  return std::string(scheme_and_separator) + Encode(credentials);
}

TEST(ParseBasicAuthorization, SplitsUserAndPasswordAtTheFirstColon) {
  static const struct {
    std::string header;
    const char* user;
    const char* password;
  } kCases[] = {
      {Basic("Basic ", "ws1:secret"), "ws1", "secret"},
      {Basic("basic ", "ws1:secret"), "ws1", "secret"},
      {Basic("BASIC ", "ws1:secret"), "ws1", "secret"},
      {Basic("bAsIc ", "ws1:secret"), "ws1", "secret"},
      // The sixth character is skipped whatever it is.
      {Basic("Basic_", "ws1:secret"), "ws1", "secret"},
      {Basic("Basic:", "ws1:secret"), "ws1", "secret"},
      {Basic("Basicx", "ws1:secret"), "ws1", "secret"},
      {Basic("Basic ", "ws1:a:b:"), "ws1", "a:b:"},
      {Basic("Basic ", ":"), "", ""},
      {Basic("Basic ", ":only-password"), "", "only-password"},
      {Basic("Basic ", "user-only:"), "user-only", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.header);
    const Result<std::optional<BasicCredentials>> parsed = ParseBasicAuthorization(c.header);
    ASSERT_TRUE(parsed) << parsed.error().message();
    ASSERT_TRUE(parsed->has_value());
    EXPECT_EQ((*parsed)->user, c.user);
    EXPECT_EQ((*parsed)->password, c.password);
  }
}

TEST(ParseBasicAuthorization, NoCredentialsForOtherHeaders) {
  // Each case succeeds with no credentials: an absent or too-short header, a scheme other than
  // Basic, or decoded text without a colon.
  const std::optional<std::string> kCases[] = {
      std::nullopt,
      "",
      "Basic",
      "Basic ",  // six characters: nothing to decode
      Basic("Basic ", "no-colon"),
      Basic("Bearer ", "ws1:secret"),
      Basic("Basi ", "ws1:secret"),
      Basic("Basik ", "ws1:secret"),
  };
  for (const auto& header : kCases) {
    SCOPED_TRACE(header.value_or("<absent>"));
    const Result<std::optional<BasicCredentials>> parsed =
        ParseBasicAuthorization(header ? std::optional<std::string_view>(*header) : std::nullopt);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_FALSE(parsed->has_value());
  }
}

TEST(ParseBasicAuthorization, MalformedBase64IsAFailure) {
  // Unlike a foreign scheme, a Basic header whose text fails to decode is an error; with two
  // spaces the second is handed to the decoder, which refuses it.
  for (const char* header : {"Basic d3MxOnNlY3JldA",  // "ws1:secret" without its padding
                             "Basic  d3MxOnNlY3JldA==", "Basic d3Mx*nNlY3JldA==", "Basic x",
                             // No separator: the sixth character is the first symbol, skipped.
                             "Basicd3MxOnNlY3JldA=="}) {
    SCOPED_TRACE(header);
    EXPECT_FALSE(ParseBasicAuthorization(header));
  }
}

// LoggedinWrokspaceId never fails, only returns the user part or an empty string; it needs exactly
// a space after the scheme and takes the text before the first colon, empty when there is none.
TEST(LoggedinWrokspaceId, IsTheUserNameBehindBasicAndASpace) {
  static const struct {
    std::optional<std::string> header;
    const char* workspace_id;
  } kCases[] = {
      {Basic("Basic ", "ws1:secret"), "ws1"},
      {Basic("basic ", "ws1:secret"), "ws1"},
      {Basic("BASIC ", "ws1:secret"), "ws1"},
      {Basic("Basic ", "ws1:a:b"), "ws1"},
      {Basic("Basic ", ":secret"), ""},
      {Basic("Basic ", "no-colon"), ""},
      // Unlike the check, only a space may follow the scheme.
      {Basic("Basic_", "ws1:secret"), ""},
      {Basic("Basic\t", "ws1:secret"), ""},
      {Basic("Bearer ", "ws1:secret"), ""},
      {"Basic ", ""},
      {std::nullopt, ""},
      // A decoding failure keeps the bytes decoded before it.
      {"Basic YWJjOmRlZg", "abc"},  // "abc:def" without its padding
      {"Basic YWJjOmRl!!!!", "abc"},
      {"Basic YWJj!!!!", ""},  // no colon before the fault
      {"Basic dzo=!", "w"},    // "w:", then something after the padding
      {"Basic  d3MxOnNlY3JldA==", ""},
  };
  // When decoding stops at a fault, the id comes from the bytes decoded before it, so a good
  // prefix that contains a colon still yields a workspace.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.header.value_or("<absent>"));
    EXPECT_EQ(helper::LoggedinWrokspaceId(c.header ? std::optional<std::string_view>(*c.header)
                                                   : std::nullopt),
              c.workspace_id);
  }
}

}  // namespace
}  // namespace tolva::http
