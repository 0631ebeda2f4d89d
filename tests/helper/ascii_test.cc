// ASCII text helpers: letter case, hexadecimal and decimal digits.
#include "helper/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace tolva::helper {
namespace {

// EqualsIgnoreCase folds only A-Z and a-z. '@' and '`', and '[' and '{', sit 0x20 apart just like
// a letter pair, yet must not match. Multi-byte UTF-8 letters compare byte for byte.
TEST(Ascii, LetterCaseIsOnlyTheAsciiLetters) {
  static const struct {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Content-Type", "content-type", true},
      {"100-CONTINUE", "100-continue", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"@[`{", "`{@[", false},          // bytes next to the letters are not letters
      {"\xc3\x89", "\xc3\xa9", false},  // É and é: not ASCII
      {"\xc3\x89", "\xc3\x89", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal) << c.a << " " << c.b;
  }
  EXPECT_TRUE(StartsWithIgnoreCase("Basic d3M=", "basic"));
  // A prefix longer than the text never matches.
  EXPECT_FALSE(StartsWithIgnoreCase("Bas", "basic"));
  // Only G, Z and Z change; the brackets, '@' and both UTF-8 bytes come out as they went in.
  EXPECT_EQ(AsciiLower("GZip@[Z]\xc3\x89"), "gzip@[z]\xc3\x89");
}

TEST(Ascii, HexDigitValue) {
  static const struct {
    char c;
    int value;
  } cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},  {'/', -1},
               {':', -1}, {'@', -1}, {'G', -1}, {'`', -1}, {'g', -1}, {'\0', -1}, {'\xff', -1}};
  // The failing cases are the neighbours of each digit range ('/' and ':', '@' and 'G', '`' and
  // 'g') plus NUL and 0xff, and each gives -1.
  for (const auto& c : cases) EXPECT_EQ(HexDigitValue(c.c), c.value) << c.c;
}

TEST(Ascii, AppendDigitsPadsToTheWidth) {
  std::string out = "x";
  // Each call appends the value left-padded with zeros to the width, so 7 at width 2 gives "07"
  // and 0 at width 3 gives "000".
  AppendDigits(out, 7, 2);
  AppendDigits(out, 2026, 4);
  AppendDigits(out, 0, 3);
  AppendDigits(out, 123456789, 9);
  AppendDigits(out, 999999999999999999, 18);
  EXPECT_EQ(out, "x072026000123456789999999999999999999");
}

}  // namespace
}  // namespace tolva::helper
