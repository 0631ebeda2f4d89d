/*
 * Tests the JSON encoder. It covers string escaping through AppendQuoted, the exact compact and
 * indented layouts EncodeJson produces for a Sample, null versus [] for absent and empty lists,
 * and failure on an out-of-range time stamp. It also checks that JsonIndent turns compact output
 * into the indented encoder's text and rejects malformed input.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include "json/json_indent.h"
#include "json/record.h"
#include "json/test_records.h"

namespace tolva::json {
namespace {

// Starts from an empty string, so the result holds only the quoted form of text.
std::string Quoted(std::string_view text) {
  std::string out;
  AppendQuoted(text, out);
  return out;
}

TEST(JsonWriter, StringEscaping) {
  static const struct {
    std::string_view input;
    std::string_view expected;
  } kCases[] = {
      {"plain /path", R"("plain /path")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string_view("\x00\x01\x08\x0c\x1f\x7f", 6),
       "\"\\u0000\\u0001\\u0008\\u000c\\u001f\x7f\""},
      {"<b>&amp;</b>", R"("\u003cb\u003e\u0026amp;\u003c/b\u003e")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"日本語 é 😀 \uFFFD", "\"日本語 é 😀 \uFFFD\""},
      // Each byte outside a valid sequence is one \ufffd.
      {"a\xffz", R"("a\ufffdz")"},
      {"\xe6\x97", R"("\ufffd\ufffd")"},                      // cut-short sequence
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong '/'
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
  };
  for (const auto& c : kCases) EXPECT_EQ(Quoted(c.input), c.expected) << c.input;
}

// Sets every member, including not_stored, so the layout test shows that member left out and the
// '<' in text escaped.
Sample FilledSample() {
  Sample sample;
  sample.not_stored = "secret";
  sample.text = "x<y";
  sample.number = -42;
  sample.flag = true;
  // Seconds, nanoseconds and UTC offset, the same time stamp the record tests decode.
  sample.when = {1650417330, 123456700, 9 * 3600};
  sample.names = std::vector<std::string>{"a", "日本"};
  sample.items = std::vector<Item>{{"one", 1}, {"two", 2}};
  return sample;
}

TEST(JsonWriter, DocumentLayoutIsExact) {
  // Indented layout: two spaces per level, ": " after each name, and no newline after the closing
  // brace.
  const Result<std::string> text = EncodeJson(FilledSample(), JsonWriter::Layout::kIndented);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n"
            "  \"text\": \"x\\u003cy\",\n"
            "  \"number\": -42,\n"
            "  \"flag\": true,\n"
            "  \"when\": \"2022-04-20T10:15:30.1234567+09:00\",\n"
            "  \"names\": [\n"
            "    \"a\",\n"
            "    \"日本\"\n"
            "  ],\n"
            "  \"items\": [\n"
            "    {\n"
            "      \"label\": \"one\",\n"
            "      \"count\": 1\n"
            "    },\n"
            "    {\n"
            "      \"label\": \"two\",\n"
            "      \"count\": 2\n"
            "    }\n"
            "  ],\n"
            "  \"always\": []\n"
            "}");
}

TEST(JsonWriter, AbsentListIsNullAndEmptyListIsBrackets) {
  Sample sample;
  const Result<std::string> absent = EncodeJson(sample);
  ASSERT_TRUE(absent);
  // The compact form has no spaces; unset optional lists become null, while always, a plain
  // vector, is [].
  EXPECT_EQ(*absent, R"({"text":"","number":0,"flag":false,"when":"0001-01-01T00:00:00Z",)"
                     R"("names":null,"items":null,"always":[]})");
  sample.names.emplace();
  sample.items.emplace();
  const Result<std::string> empty = EncodeJson(sample, JsonWriter::Layout::kIndented);
  ASSERT_TRUE(empty);
  // After emplace, the optional lists hold empty vectors, written as [] on one line even in the
  // indented layout.
  EXPECT_NE(empty->find("\"names\": [],\n  \"items\": [],"), std::string::npos) << *empty;
}

TEST(JsonWriter, TimeStampOutOfRangeFailsTheEncoding) {
  Sample sample;
  sample.when = {253402300800, 0, 0};  // year 10000
  // The whole encoding reports failure when the time stamp cannot be formatted.
  EXPECT_FALSE(EncodeJson(sample).has_value());
}

TEST(JsonIndent, MatchesTheIndentedEncoder) {
  const Sample sample = FilledSample();
  const Result<std::string> compact = EncodeJson(sample);
  const Result<std::string> indented = EncodeJson(sample, JsonWriter::Layout::kIndented);
  ASSERT_TRUE(compact && indented);
  // Re-indenting the compact text must reproduce the encoder's indented output byte for byte.
  const Result<std::string> reindented = json::JsonIndent(*compact);
  ASSERT_TRUE(reindented);
  EXPECT_EQ(*reindented, *indented);
}

TEST(JsonIndent, Cases) {
  static const struct {
    std::string_view input;
    std::string_view expected;
  } kCases[] = {
      {"{}", "{}"},
      {"[]", "[]"},
      {R"({"a":{},"b":[],"c":[{}]})", "{\n  \"a\": {},\n  \"b\": [],\n  \"c\": [\n    {}\n  ]\n}"},
      {" \n{ \"a\" : [ 1 , \"x, y: {z}\" ] } \n",
       "{\n  \"a\": [\n    1,\n    \"x, y: {z}\"\n  ]\n} \n"},
      {R"(["\"]", "\\"])", "[\n  \"\\\"]\",\n  \"\\\\\"\n]"},
      {"7", "7"},
  };
  // Empty containers stay on one line, and whitespace outside strings is dropped except after the
  // top value, where it is kept. Brackets, commas and escaped quotes inside strings pass
  // unchanged, and a bare scalar is returned as is.
  for (const auto& c : kCases) {
    const Result<std::string> out = json::JsonIndent(c.input);
    ASSERT_TRUE(out) << c.input;
    EXPECT_EQ(*out, c.expected) << c.input;
  }
  // Refused: empty input, an unclosed object, a missing value, a trailing comma and two top-level
  // values.
  for (std::string_view bad : {"", "{", "{\"a\":}", "[1,]", "{} {}"}) {
    EXPECT_FALSE(json::JsonIndent(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace tolva::json
