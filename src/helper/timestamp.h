// Timestamp: a point in time together with the UTC offset in which it is
// written, and its RFC 3339 text form.
//
// A time stamp read from a document keeps the offset it was written with, so
// saving it again gives the same text; a new one takes the offset of the
// local time zone at that moment. Value type; thread-compatible.
#ifndef TOLVA_HELPER_TIMESTAMP_H_
#define TOLVA_HELPER_TIMESTAMP_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolva::helper {

struct Timestamp {
  // Seconds since 1970-01-01T00:00:00Z.
  int64_t unix_seconds = kZeroUnixSeconds;
  // Fraction of the second, 0 to 999,999,999.
  int32_t nanos = 0;
  // Offset east of UTC in which the time is written, in seconds.
  int32_t utc_offset_seconds = 0;

  // The zero time, 0001-01-01T00:00:00Z: what an unset time stamp holds.
  static constexpr int64_t kZeroUnixSeconds = -62135596800;

  // Orders by the instant only; the offset does not take part.
  bool Before(const Timestamp& other) const {
    return unix_seconds < other.unix_seconds ||
           (unix_seconds == other.unix_seconds && nanos < other.nanos);
  }
};

// Returns the time stamp of the given instant in the local time zone.
Timestamp LocalTimestamp(int64_t unix_seconds, int32_t nanos);

// Returns `t` moved by `days` calendar days in the local time zone: the local
// date and time with the day of the month changed, normalised. Across a
// daylight-saving change the span is not a whole multiple of 24 hours.
Timestamp AddLocalCalendarDays(const Timestamp& t, int days);

// Appends the RFC 3339 text of `t` (date, T, time, the fraction with up to
// nine digits and no trailing zeros, then the offset or Z). Returns false and
// appends nothing when the year, in the time stamp's own offset, lies
// outside 0 to 9999.
bool AppendRfc3339(const Timestamp& t, std::string& out);

// Parses RFC 3339 text: YYYY-MM-DDTHH:MM:SS, an optional fraction of one or
// more digits (nanoseconds beyond the ninth digit are dropped), then Z or
// +HH:MM / -HH:MM. Returns nullopt on anything else.
std::optional<Timestamp> ParseRfc3339(std::string_view text);

}  // namespace tolva::helper

#endif  // TOLVA_HELPER_TIMESTAMP_H_
