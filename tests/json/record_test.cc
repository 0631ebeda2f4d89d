/*
 * Tests DecodeJson, which fills a record whose JsonFields() lists its members, using the Sample
 * and Item records. Prefilled and ExpectUnchanged surround the failing cases to show what a failed
 * decode leaves behind. Syntax errors change nothing, a wrongly typed member skips only itself,
 * and a bad time stamp stops decoding at that member. Further tests cover case-insensitive member
 * matching, null versus missing versus empty lists, string unescaping with invalid UTF-8 replaced,
 * and the nesting limit.
 */
#include "json/record.h"

#include <gtest/gtest.h>

#include "json/test_records.h"

namespace tolva::json {
namespace {

// Gives every checked member a non-default value, so any member a decode touched shows up in
// ExpectUnchanged.
Sample Prefilled() {
  Sample sample;
  sample.text = "old";
  sample.number = 7;
  sample.flag = true;
  sample.names = std::vector<std::string>{"kept"};
  return sample;
}

void ExpectUnchanged(const Sample& sample) {
  EXPECT_EQ(sample.text, "old");
  EXPECT_EQ(sample.number, 7);
  EXPECT_TRUE(sample.flag);
  // ASSERT rather than EXPECT because the next line dereferences names.
  ASSERT_TRUE(sample.names);
  EXPECT_EQ(*sample.names, std::vector<std::string>{"kept"});
}

// Depth d gives d '[' then d ']'; for example Nested(2) is "[[]]", arrays nested two levels deep.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(DecodeJson, SyntaxErrorsChangeNothing) {
  // Every case is malformed, including ones where a valid object comes first. Each must fail with
  // kCorruption, mention an offset, and leave the prefilled sample untouched.
  const std::string kCases[] = {
      "",
      "   ",
      "{",
      R"({"text":"new","number":1)",
      R"({"text":"new"} {})",
      R"({"text":"new",})",
      R"({'text':"new"})",
      R"({"number":NaN})",
      R"({"number":01})",
      R"({"text":"new"} // comment)",
      "\xEF\xBB\xBF{\"text\":\"new\"}",  // byte order mark
      std::string("{\"text\":\"new\"}\0", 15),
      std::string("{\"text\":\"a\0b\"}", 14),
      "{\"text\":\"tab\there\"}",  // raw control character
      R"({"text":"\x"})",
      R"({"x":)" + Nested(JsonTree::kMaxDepth + 1) + "}",
  };
  for (const std::string& input : kCases) {
    Sample sample = Prefilled();
    const Status status = DecodeJson(input, sample);
    ASSERT_FALSE(status) << input;
    EXPECT_EQ(status.error().code(), ErrorCode::kCorruption);
    // Every syntax error message must contain the word offset, locating the fault in the input.
    EXPECT_NE(status.error().message().find("offset"), std::string::npos)
        << status.error().message();
    ExpectUnchanged(sample);
  }
}

TEST(DecodeJson, MemberMatching) {
  static const struct {
    std::string_view input;
    std::string_view text;
  } kCases[] = {
      {R"({"TEXT":"upper"})", "upper"},
      {R"({"Text":"mixed","unknown":{"deep":[1,{"text":"no"}]}})", "mixed"},
      {R"({"text":"first","text":"second"})", "second"},
      {R"({"text":"exact","TEXT":"folded"})", "folded"},
      {R"({"TEXT":"folded","text":"exact"})", "exact"},
      {R"({"tex":"short","textx":"long"})", "old"},
  };
  // Matching ignores case, and the later of two matching members wins whether its case is exact or
  // folded. A "text" nested inside an unknown member is not taken, and a name that is a prefix or
  // an extension of text is not matched.
  for (const auto& c : kCases) {
    Sample sample = Prefilled();
    EXPECT_TRUE(DecodeJson(c.input, sample)) << c.input;
    EXPECT_EQ(sample.text, c.text) << c.input;
  }
  Sample sample;
  // Folding reaches beyond ASCII: this name is one byte longer than "names" yet still matches it.
  EXPECT_TRUE(DecodeJson("{\"NAME\xC5\xBF\":[\"long s\"]}", sample));  // U+017F folds to s
  ASSERT_TRUE(sample.names);
  EXPECT_EQ(sample.names->front(), "long s");
}

TEST(DecodeJson, NullAndMissingMembers) {
  Sample sample = Prefilled();
  // null for a scalar or time stamp member leaves the value as it was.
  ASSERT_TRUE(DecodeJson(R"({"text":null,"number":null,"flag":null,"when":null})", sample));
  ExpectUnchanged(sample);
  // null for an optional list resets it to absent.
  ASSERT_TRUE(DecodeJson(R"({"names":null})", sample));
  EXPECT_FALSE(sample.names) << "null makes a list absent";
  // always is a plain vector, and null for it is still accepted.
  ASSERT_TRUE(DecodeJson(R"({"names":[],"always":null})", sample));
  ASSERT_TRUE(sample.names);
  EXPECT_TRUE(sample.names->empty()) << "[] is an empty list, not an absent one";
  Sample untouched = Prefilled();
  ASSERT_TRUE(DecodeJson("null", untouched)) << "a null document decodes to nothing";
  ExpectUnchanged(untouched);
}

TEST(DecodeJson, WrongTypesLeaveTheirFieldAndFailAtTheEnd) {
  static const struct {
    std::string_view input;
    std::string_view first_error_names;
  } kCases[] = {
      {R"({"text":1,"number":"x","flag":false})", "\"text\""},
      {R"({"number":1.0,"flag":false})", "number 1.0"},
      {R"({"number":1e2,"flag":false})", "number 1e2"},
      {R"({"number":9223372036854775808,"flag":false})", "9223372036854775808"},
      {R"({"flag":false,"names":"a"})", "\"names\""},
      {R"({"flag":false,"text":["a"]})", "array"},
      {R"({"flag":0})", "\"flag\""},
  };
  // Each case holds one wrongly typed member. Decoding continues past it, so flag still takes
  // false from a later member, while the bad member keeps its prefilled value and the message
  // names it. 1.0, 1e2 and one above INT64_MAX are all refused for an int64.
  for (const auto& c : kCases) {
    Sample sample = Prefilled();
    const Status status = DecodeJson(c.input, sample);
    ASSERT_FALSE(status) << c.input;
    EXPECT_NE(status.error().message().find(c.first_error_names), std::string::npos)
        << status.error().message();
    EXPECT_EQ(sample.text, "old");
    EXPECT_EQ(sample.number, 7);
    // Here the wrongly typed member is flag itself, so it keeps its prefilled true.
    if (c.input != R"({"flag":0})") {
      EXPECT_FALSE(sample.flag) << "later members still taken";
    }
  }
  Sample sample;
  // The lowest int64 value still fits, while its positive counterpart above overflowed.
  ASSERT_TRUE(DecodeJson(R"({"number":-9223372036854775808})", sample));
  EXPECT_EQ(sample.number, INT64_MIN);
  // A top-level array does not match a record, so the decode fails.
  ASSERT_FALSE(DecodeJson("[1]", sample));
}

TEST(DecodeJson, BadTimeStampStopsDecodingThere) {
  // Unlike other wrong types, a bad time stamp, whether unparsable or not a string, ends decoding
  // at that member.
  for (std::string_view input : {R"({"text":"new","when":"yesterday","flag":false})",
                                 R"({"text":"new","when":5,"flag":false})"}) {
    Sample sample = Prefilled();
    const Status status = DecodeJson(input, sample);
    ASSERT_FALSE(status) << input;
    EXPECT_NE(status.error().message().find("\"when\""), std::string::npos);
    EXPECT_EQ(sample.text, "new") << "members before the time stamp are taken";
    EXPECT_TRUE(sample.flag) << "members after it are not";
  }
  Sample sample;
  // The seven fractional digits give 123456700 nanoseconds, and +09:00 gives an offset of 9 * 3600
  // seconds.
  ASSERT_TRUE(DecodeJson(R"({"when":"2022-04-20T10:15:30.1234567+09:00"})", sample));
  EXPECT_EQ(sample.when.unix_seconds, 1650417330);
  EXPECT_EQ(sample.when.nanos, 123456700);
  EXPECT_EQ(sample.when.utc_offset_seconds, 9 * 3600);
}

// Lists of records decode element by element. The bad count leaves 0, a string element yields a
// default Item, and a wrong element in names becomes "". All elements are still kept, yet the
// whole decode fails.
TEST(DecodeJson, ListsOfRecordsAndWrongElements) {
  Sample sample;
  const Status status = DecodeJson(
      R"({"items":[{"label":"x","count":"bad"},{"LABEL":"y","count":2},"z"],"names":["a",1,"c"]})",
      sample);
  EXPECT_FALSE(status);
  ASSERT_TRUE(sample.items);
  ASSERT_EQ(sample.items->size(), 3u);
  EXPECT_EQ((*sample.items)[0].label, "x");
  EXPECT_EQ((*sample.items)[0].count, 0);
  EXPECT_EQ((*sample.items)[1].label, "y");
  EXPECT_EQ((*sample.items)[1].count, 2);
  EXPECT_EQ((*sample.items)[2].label, "") << "a wrongly typed element stays empty";
  EXPECT_EQ(*sample.names, (std::vector<std::string>{"a", "", "c"}));
}

TEST(DecodeJson, StringsAreDecodedAndInvalidUtf8Replaced) {
  Sample sample;
  ASSERT_TRUE(
      DecodeJson("{\"text\":\"a\xff\\u003c\\u00e9\\ud83d\\ude00\xe6\x97\\u0000\"}", sample));
  EXPECT_EQ(sample.text, std::string("a\uFFFD<é😀\uFFFD\uFFFD\0", 18));
}

// kMaxDepth - 1 array levels inside the object pass, whereas kMaxDepth + 1 levels failed in the
// syntax test. A 4 MiB string value (4 << 20 bytes) decodes in full.
TEST(DecodeJson, NestingLimitAndLargeDocuments) {
  Sample sample;
  EXPECT_TRUE(DecodeJson(R"({"x":)" + Nested(JsonTree::kMaxDepth - 1) + "}", sample));
  const std::string big(4 << 20, 'x');
  ASSERT_TRUE(DecodeJson(R"({"text":")" + big + "\"}", sample));
  EXPECT_EQ(sample.text.size(), big.size());
}

}  // namespace
}  // namespace tolva::json
