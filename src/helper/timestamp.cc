/*
 * Converts between Timestamp and RFC 3339 text through a day count since 1970-01-01. Parsing turns
 * the date into days with DaysFromCivil and subtracts the written offset. Writing adds the offset
 * back, splits the result with FloorDiv and rebuilds the date with CivilFromDays. The local-zone
 * functions rely on localtime_r and mktime.
 */
#include "helper/timestamp.h"

#include <time.h>

#include "helper/ascii.h"

namespace tolva::helper {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Years start in March so that the leap day falls last; era is the 400-year block of 146097
  // days, floored for negative years.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // Check: 1970-01-01 gives year 1969, era 4, year_of_era 369, day_of_year 306 and day_of_era
  // 135080, and 4*146097 + 135080 = 719468, so the epoch is day 0.
  return era * 146097 + static_cast<int64_t>(day_of_era) - 719468;
}

struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

CivilDate CivilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned mp = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  // mp counts months from March; January and February (mp 10 and 11) belong to the next calendar
  // year.
  return {static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2), month, day};
}

bool IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

unsigned DaysInMonth(unsigned month, int64_t year) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Floors toward negative infinity: FloorDiv(-1, 86400) is -1, not 0, so one second before the
// epoch lands on 1969-12-31 at second 86399.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Reads a fixed-width decimal field; nullopt unless every byte is a digit and
// the value lies within [min, max].
std::optional<int> ParseField(std::string_view text, int min, int max) {
  // Fields here are at most four digits wide, so value cannot overflow.
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < min || value > max) return std::nullopt;
  return value;
}

}  // namespace

Timestamp LocalTimestamp(int64_t unix_seconds, int32_t nanos) {
  const time_t seconds = static_cast<time_t>(unix_seconds);
  struct tm local {};
  int32_t offset = 0;
  // If localtime_r fails, the offset stays 0 and the time is written as UTC.
  if (localtime_r(&seconds, &local) != nullptr) offset = static_cast<int32_t>(local.tm_gmtoff);
  return {unix_seconds, nanos, offset};
}

Timestamp AddLocalCalendarDays(const Timestamp& t, int days) {
  const time_t seconds = static_cast<time_t>(t.unix_seconds);
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr) {
    return LocalTimestamp(t.unix_seconds + days * kSecondsPerDay, t.nanos);
  }
  // mktime normalises the day of the month, so January 31 plus one day becomes February 1.
  local.tm_mday += days;
  local.tm_isdst = -1;  // let the zone rules decide for the new date
  const time_t moved = mktime(&local);
  return LocalTimestamp(static_cast<int64_t>(moved), t.nanos);
}

bool AppendRfc3339(const Timestamp& t, std::string& out) {
  const int64_t local_seconds = t.unix_seconds + t.utc_offset_seconds;
  const int64_t days = FloorDiv(local_seconds, kSecondsPerDay);
  const int64_t second_of_day = local_seconds - days * kSecondsPerDay;
  const CivilDate date = CivilFromDays(days);
  // Checked before anything is appended, so a failure leaves out unchanged.
  if (date.year < 0 || date.year > 9999) return false;

  AppendDigits(out, date.year, 4);
  out += '-';
  AppendDigits(out, date.month, 2);
  out += '-';
  AppendDigits(out, date.day, 2);
  out += 'T';
  AppendDigits(out, second_of_day / 3600, 2);
  out += ':';
  AppendDigits(out, second_of_day / 60 % 60, 2);
  out += ':';
  AppendDigits(out, second_of_day % 60, 2);
  if (t.nanos != 0) {
    int digits = 9;
    int32_t fraction = t.nanos;
    // Trailing zeros are cut: 500000000 nanos becomes fraction 5 with one digit, written as .5.
    while (fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    out += '.';
    AppendDigits(out, fraction, digits);
  }
  if (t.utc_offset_seconds == 0) {
    out += 'Z';
  } else {
    const int32_t minutes =
        (t.utc_offset_seconds < 0 ? -t.utc_offset_seconds : t.utc_offset_seconds) / 60;
    out += t.utc_offset_seconds < 0 ? '-' : '+';
    AppendDigits(out, minutes / 60, 2);
    out += ':';
    AppendDigits(out, minutes % 60, 2);
  }
  return true;
}

std::optional<Timestamp> ParseRfc3339(std::string_view text) {
  constexpr size_t kDateTimeLength = 19;  // 2006-01-02T15:04:05
  if (text.size() < kDateTimeLength) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  const auto year = ParseField(text.substr(0, 4), 0, 9999);
  const auto month = ParseField(text.substr(5, 2), 1, 12);
  if (!year || !month) return std::nullopt;
  // The day limit depends on month and year: 2024-02-29 parses and 2023-02-29 does not.
  const auto day = ParseField(text.substr(8, 2), 1, static_cast<int>(DaysInMonth(*month, *year)));
  const auto hour = ParseField(text.substr(11, 2), 0, 23);
  const auto minute = ParseField(text.substr(14, 2), 0, 59);
  const auto second = ParseField(text.substr(17, 2), 0, 59);
  if (!day || !hour || !minute || !second) return std::nullopt;
  text.remove_prefix(kDateTimeLength);

  int32_t nanos = 0;
  // Each digit adds its value times a falling scale, so .25 gives 250000000. From the tenth digit
  // on the scale is 0, so further digits are read but add nothing.
  if (text.size() >= 2 && text[0] == '.' && text[1] >= '0' && text[1] <= '9') {
    size_t end = 1;
    int32_t scale = 100000000;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
      nanos += (text[end] - '0') * scale;
      scale /= 10;
      ++end;
    }
    text.remove_prefix(end);
  }

  int32_t offset = 0;
  // What follows must be exactly Z or a six-character offset; text with neither fails.
  if (text != "Z") {
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') {
      return std::nullopt;
    }
    const auto offset_hours = ParseField(text.substr(1, 2), 0, 23);
    const auto offset_minutes = ParseField(text.substr(4, 2), 0, 59);
    if (!offset_hours || !offset_minutes) return std::nullopt;
    offset = (*offset_hours * 60 + *offset_minutes) * 60;
    if (text[0] == '-') offset = -offset;
  }

  // The fields are wall time in the written offset: 1970-01-01T01:00:00+01:00 gives 3600 - 3600 =
  // 0.
  const int64_t local_seconds =
      DaysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) *
          kSecondsPerDay +
      *hour * 3600 + *minute * 60 + *second;
  return Timestamp{local_seconds - offset, nanos, offset};
}

}  // namespace tolva::helper
