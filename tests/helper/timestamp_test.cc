/*
 * Tests RFC 3339 formatting and parsing of Timestamp, which holds Unix seconds, nanoseconds and a
 * UTC offset in seconds. Formatting writes the wall time for the offset and trims trailing zeros
 * from the fraction. Parsing must round-trip that text exactly, offset included, and refuse
 * anything outside the strict grammar. The last test pins a time zone to check local offsets and
 * calendar-day steps across a summer-time change.
 */
#include "helper/timestamp.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace tolva::helper {
namespace {

// A formatting failure is recorded as a test failure rather than returned, so tests compare the
// strings directly.
std::string Format(const Timestamp& t) {
  std::string text;
  EXPECT_TRUE(AppendRfc3339(t, text));
  return text;
}

TEST(Timestamp, FormatTrimsTheFractionAndWritesTheOffset) {
  // 2022-04-20T01:15:30Z
  constexpr int64_t kSeconds = 1650417330;
  static const struct {
    int32_t nanos;
    int32_t offset;
    const char* text;
  } kCases[] = {
      {0, 0, "2022-04-20T01:15:30Z"},
      {123456700, 9 * 3600, "2022-04-20T10:15:30.1234567+09:00"},
      {500000000, -(3 * 3600 + 30 * 60), "2022-04-19T21:45:30.5-03:30"},
      {1, 0, "2022-04-20T01:15:30.000000001Z"},
      {999999999, 0, "2022-04-20T01:15:30.999999999Z"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Format({kSeconds, c.nanos, c.offset}), c.text);
  }
  EXPECT_EQ(Format(Timestamp{}), "0001-01-01T00:00:00Z") << "the zero time";
  std::string out;
  // 253402300800 is the first second of year 10000, which four year digits cannot hold; on failure
  // nothing is appended to the output.
  EXPECT_FALSE(AppendRfc3339({253402300800, 0, 0}, out)) << "year 10000";
  EXPECT_TRUE(out.empty());
}

TEST(Timestamp, ParseRoundTripsAndKeepsTheOffset) {
  for (const char* text :
       {"2022-04-20T10:15:30.1234567+09:00", "2022-04-20T01:15:30Z", "2024-02-29T23:59:59-12:00",
        "0000-01-01T00:00:00Z", "9999-12-31T23:59:59.999999999+23:59"}) {
    const std::optional<Timestamp> parsed = ParseRfc3339(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(Format(*parsed), text);
  }
  // Digits past the ninth are dropped, not rounded: .1234567891234 keeps 123456789.
  const auto truncated = ParseRfc3339("2022-04-20T01:15:30.1234567891234Z");
  ASSERT_TRUE(truncated);
  EXPECT_EQ(truncated->nanos, 123456789);
}

TEST(Timestamp, ParseRefusesWhatIsNotRfc3339) {
  for (const char* text :
       {"", "2022-04-20", "2022-04-20 10:15:30Z", "2022-04-20t10:15:30Z", "2022-04-20T10:15:30",
        "2022-04-20T10:15:30z", "2022-02-30T10:15:30Z", "2023-02-29T00:00:00Z",
        "2022-13-01T00:00:00Z", "2022-04-20T24:00:00Z", "2022-04-20T10:60:00Z",
        "2022-04-20T10:15:60Z", "2022-04-20T10:15:30.Z", "2022-04-20T10:15:30+0900",
        "2022-04-20T10:15:30+24:00", "2022-04-20T10:15:30+09:00 ", "+2022-04-20T10:15:30Z",
        "２０２２-04-20T10:15:30Z"}) {
    EXPECT_FALSE(ParseRfc3339(text)) << text;
  }
}

TEST(Timestamp, LocalOffsetAndCalendarDays) {
  testing::ScopedTimeZone zone("Europe/Berlin");
  // 2022-03-30T12:00:00+02:00, three days after the change to summer time.
  const Timestamp summer = LocalTimestamp(1648634400, 5);
  EXPECT_EQ(summer.utc_offset_seconds, 7200);
  // Going back seven days keeps the local time 12:00 and takes that day's offset, +01:00, so the
  // span is 604800 - 3600 = 601200 seconds.
  const Timestamp week_before = AddLocalCalendarDays(summer, -7);
  EXPECT_EQ(Format(week_before), "2022-03-23T12:00:00.000000005+01:00");
  EXPECT_EQ(summer.unix_seconds - week_before.unix_seconds, 7 * 86400 - 3600)
      << "a calendar week across the change is one hour short of 168 hours";
}

}  // namespace
}  // namespace tolva::helper
