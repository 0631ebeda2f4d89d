/*
 * Parsing tries three readers, each running its own Reader over the whole text. A successful
 * reader fills Fields with a 1-based month, and ToUnixSeconds checks the ranges and converts the
 * result through std::chrono's civil calendar. Formatting goes the other way through chrono, using
 * the same name tables.
 */
#include "http/http_date.h"

#include <array>
#include <chrono>

#include "helper/ascii.h"

namespace tolva::http {
namespace {

namespace chrono = std::chrono;

constexpr int64_t kSecondsPerDay = 86400;

// Index 0 is Sunday, matching weekday::c_encoding in FormatHttpDate. Month names are indexed by
// the month minus one.
constexpr std::array<std::string_view, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed",
                                                        "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A small cursor over the text being parsed; each Take* consumes what it
// matched and fails without a partial result.
class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) {}

  bool done() const { return rest_.empty(); }

  bool Literal(std::string_view expected) {
    if (!rest_.starts_with(expected)) return false;
    rest_.remove_prefix(expected.size());
    return true;
  }

  // Exactly `width` decimal digits.
  std::optional<int> Digits(size_t width) {
    // Every digit is checked before anything is consumed. Widths here are at most 4, so `value`
    // stays far below the int limit.
    if (rest_.size() < width) return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < width; ++i) {
      const char c = rest_[i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    rest_.remove_prefix(width);
    return value;
  }

  // One of `names` (case-sensitive, as the grammar says); returns its index.
  template <size_t N>
  std::optional<int> Name(const std::array<std::string_view, N>& names) {
    // The first name that is a prefix of the rest wins. No name in any of the tables is a prefix
    // of another in the same table.
    for (size_t i = 0; i < N; ++i) {
      if (Literal(names[i])) return static_cast<int>(i);
    }
    return std::nullopt;
  }

 private:
  std::string_view rest_;
};

struct Fields {
  int year, month, day, hour, minute, second;
};

// "HH:MM:SS" with two digits each.
bool ReadTimeOfDay(Reader& in, Fields& f) {
  // No range checks here; ToUnixSeconds rejects hour 24 or second 60.
  const auto hour = in.Digits(2);
  if (!hour || !in.Literal(":")) return false;
  const auto minute = in.Digits(2);
  if (!minute || !in.Literal(":")) return false;
  const auto second = in.Digits(2);
  if (!second) return false;
  f.hour = *hour;
  f.minute = *minute;
  f.second = *second;
  return true;
}

// IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
std::optional<Fields> ReadImfFixdate(std::string_view text) {
  Reader in(text);
  Fields f{};
  // The test is whether the optional holds a value, not its index, so Sunday (index 0) still
  // passes.
  if (!in.Name(kShortDays) || !in.Literal(", ")) return std::nullopt;
  const auto day = in.Digits(2);
  if (!day || !in.Literal(" ")) return std::nullopt;
  const auto month = in.Name(kMonths);
  if (!month || !in.Literal(" ")) return std::nullopt;
  const auto year = in.Digits(4);
  if (!year || !in.Literal(" ") || !ReadTimeOfDay(in, f)) return std::nullopt;
  // done() makes any trailing text fail the whole form.
  if (!in.Literal(" GMT") || !in.done()) return std::nullopt;
  f.year = *year;
  f.month = *month + 1;
  f.day = *day;
  return f;
}

// RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT".
std::optional<Fields> ReadRfc850(std::string_view text) {
  Reader in(text);
  Fields f{};
  if (!in.Name(kLongDays) || !in.Literal(", ")) return std::nullopt;
  const auto day = in.Digits(2);
  if (!day || !in.Literal("-")) return std::nullopt;
  const auto month = in.Name(kMonths);
  if (!month || !in.Literal("-")) return std::nullopt;
  // Two digits only; the pivot below turns 94 into 1994 and 05 into 2005.
  const auto year = in.Digits(2);
  if (!year || !in.Literal(" ") || !ReadTimeOfDay(in, f)) return std::nullopt;
  if (!in.Literal(" GMT") || !in.done()) return std::nullopt;
  // A fixed pivot rather than one relative to today keeps parsing a pure
  // function; it agrees with the usual reading for every date since 1969.
  f.year = *year >= 69 ? 1900 + *year : 2000 + *year;
  f.month = *month + 1;
  f.day = *day;
  return f;
}

// asctime: "Sun Nov  6 08:49:37 1994"; a one-digit day is led by a space.
std::optional<Fields> ReadAsctime(std::string_view text) {
  Reader in(text);
  Fields f{};
  if (!in.Name(kShortDays) || !in.Literal(" ")) return std::nullopt;
  const auto month = in.Name(kMonths);
  if (!month || !in.Literal(" ")) return std::nullopt;
  // "Nov  6" has a second space, so one digit is read and gives 6. "Nov 16" reads two digits and
  // gives 16.
  std::optional<int> day = in.Literal(" ") ? in.Digits(1) : in.Digits(2);
  if (!day || !in.Literal(" ") || !ReadTimeOfDay(in, f) || !in.Literal(" ")) return std::nullopt;
  const auto year = in.Digits(4);
  if (!year || !in.done()) return std::nullopt;
  f.year = *year;
  f.month = *month + 1;
  f.day = *day;
  return f;
}

std::optional<int64_t> ToUnixSeconds(const Fields& f) {
  // Digits cannot be negative, so only the upper bounds need checking. date.ok() then rejects
  // month 0 or 13, day 0 and 30 February.
  if (f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  const chrono::year_month_day date{chrono::year{f.year},
                                    chrono::month{static_cast<unsigned>(f.month)},
                                    chrono::day{static_cast<unsigned>(f.day)}};
  if (!date.ok()) return std::nullopt;
  const int64_t days = chrono::sys_days{date}.time_since_epoch().count();
  // "Sun, 06 Nov 1994 08:49:37 GMT" gives 9075 days, so 9075*86400 + 28800 + 2940 + 37 =
  // 784111777.
  return days * kSecondsPerDay + f.hour * 3600 + f.minute * 60 + f.second;
}

}  // namespace

std::optional<std::string> FormatHttpDate(int64_t unix_seconds) {
  // Bounds of years 0000 and 9999, checked before chrono's year, which holds
  // only +-32767, could wrap.
  constexpr int64_t kMinSeconds = -62167219200;  // 0000-01-01T00:00:00Z
  constexpr int64_t kMaxSeconds = 253402300799;  // 9999-12-31T23:59:59Z
  if (unix_seconds < kMinSeconds || unix_seconds > kMaxSeconds) return std::nullopt;

  const chrono::sys_seconds instant{chrono::seconds{unix_seconds}};
  // floor rounds toward the earlier day, so -1 lands on 1969-12-31 with second_of_day 86399, which
  // gives "23:59:59".
  const chrono::sys_days day = chrono::floor<chrono::days>(instant);
  const chrono::year_month_day date{day};
  const int64_t second_of_day = (instant - day).count();

  std::string out;
  // 29 is the length of an IMF-fixdate such as "Sun, 06 Nov 1994 08:49:37 GMT".
  out.reserve(29);
  out.append(kShortDays[chrono::weekday{day}.c_encoding()]);
  out.append(", ");
  helper::AppendDigits(out, static_cast<unsigned>(date.day()), 2);
  out.push_back(' ');
  out.append(kMonths[static_cast<unsigned>(date.month()) - 1]);
  out.push_back(' ');
  helper::AppendDigits(out, static_cast<int>(date.year()), 4);
  out.push_back(' ');
  helper::AppendDigits(out, second_of_day / 3600, 2);
  out.push_back(':');
  helper::AppendDigits(out, second_of_day / 60 % 60, 2);
  out.push_back(':');
  helper::AppendDigits(out, second_of_day % 60, 2);
  out.append(" GMT");
  return out;
}

std::optional<int64_t> ParseHttpDate(std::string_view text) {
  // The three forms differ in what follows the weekday (a short name and a comma, a long name and
  // a comma, a short name and a space), so at most one reader can succeed.
  std::optional<Fields> fields = ReadImfFixdate(text);
  if (!fields) fields = ReadRfc850(text);
  if (!fields) fields = ReadAsctime(text);
  if (!fields) return std::nullopt;
  return ToUnixSeconds(*fields);
}

}  // namespace tolva::http
