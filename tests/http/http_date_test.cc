#include "http/http_date.h"

#include <gtest/gtest.h>

namespace tolva::http {
namespace {

// 1994-11-06T08:49:37Z, the example date of the HTTP standards.
constexpr int64_t kExample = 784111777;

TEST(HttpDate, FormatWritesImfFixdate) {
  static const struct {
    int64_t seconds;
    const char* text;
  } kCases[] = {
      {kExample, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {1709251199, "Thu, 29 Feb 2024 23:59:59 GMT"},
      {-62167219200, "Sat, 01 Jan 0000 00:00:00 GMT"},
      {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FormatHttpDate(c.seconds), c.text) << c.seconds;
  }
  EXPECT_EQ(FormatHttpDate(253402300800), std::nullopt) << "year 10000";
  EXPECT_EQ(FormatHttpDate(-62167219201), std::nullopt) << "year -1";
}

TEST(HttpDate, ParseAcceptsTheThreeForms) {
  static const struct {
    const char* text;
    int64_t seconds;
  } kCases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kExample},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kExample},
      {"Sun Nov  6 08:49:37 1994", kExample},
      {"Thu Nov 24 08:49:37 1994", kExample + 18 * 86400},
      // The weekday is not checked against the date.
      {"Mon, 06 Nov 1994 08:49:37 GMT", kExample},
      // RFC 850 two-digit years: 69 and later are 19yy, earlier ones 20yy.
      {"Wednesday, 31-Dec-69 23:59:59 GMT", -1},
      {"Thursday, 01-Jan-70 00:00:00 GMT", 0},
      {"Friday, 01-Jan-38 00:00:00 GMT", 2145916800},
      {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ParseHttpDate(c.text), c.seconds) << c.text;
  }
}

TEST(HttpDate, ParseRejectsOtherText) {
  for (const char* text : {
           "",
           "Sun, 06 Nov 1994 08:49:37",         // no zone
           "Sun, 06 Nov 1994 08:49:37 UTC",     // only GMT
           "Sun, 06 Nov 1994 08:49:37 GMT ",    // trailing text
           " Sun, 06 Nov 1994 08:49:37 GMT",    // leading text
           "Sun, 6 Nov 1994 08:49:37 GMT",      // one-digit day
           "Sun, 06 nov 1994 08:49:37 GMT",     // names are case-sensitive
           "Sun, 06 Nov 94 08:49:37 GMT",       // two-digit year in IMF-fixdate
           "Sun, 06 Nov 1994 8:49:37 GMT",      // one-digit hour
           "Sun, 06 Nov 1994 24:00:00 GMT",     // hour out of range
           "Sun, 06 Nov 1994 08:60:00 GMT",     // minute out of range
           "Sun, 06 Nov 1994 08:49:60 GMT",     // leap seconds are not representable
           "Sun, 31 Feb 1994 08:49:37 GMT",     // no such day
           "Thu, 29 Feb 1900 00:00:00 GMT",     // 1900 was no leap year
           "Sun, 00 Nov 1994 08:49:37 GMT",     // day zero
           "Sunday, 06-Nov-1994 08:49:37 GMT",  // four-digit year in RFC 850
           "Sun Nov 6 08:49:37 1994",           // asctime day needs two columns
           "Sun Nov  6 08:49:37 1994 GMT",      // asctime has no zone
           "Xyz, 06 Nov 1994 08:49:37 GMT",     // no such weekday
           "1994-11-06T08:49:37Z",              // not an HTTP date form
       }) {
    EXPECT_EQ(ParseHttpDate(text), std::nullopt) << "'" << text << "'";
  }
}

TEST(HttpDate, ParseOfFormatRoundTrips) {
  for (const int64_t seconds : {int64_t{0}, int64_t{1}, kExample, int64_t{1700000000},
                                int64_t{4102444799}, int64_t{-2208988800}}) {
    const std::optional<std::string> text = FormatHttpDate(seconds);
    ASSERT_TRUE(text) << seconds;
    EXPECT_EQ(ParseHttpDate(*text), seconds) << *text;
  }
}

}  // namespace
}  // namespace tolva::http
