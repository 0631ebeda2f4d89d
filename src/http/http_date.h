// HTTP dates: the IMF-fixdate text the server writes ("Sun, 06 Nov 1994
// 08:49:37 GMT") and the three forms a client may send (IMF-fixdate, the
// obsolete RFC 850 form and the C library's asctime form), all in GMT with
// whole seconds. Pure functions; thread-safe.
#ifndef TOLVA_HTTP_HTTP_DATE_H_
#define TOLVA_HTTP_HTTP_DATE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolva::http {

// Returns the IMF-fixdate text of the instant `unix_seconds` seconds after
// 1970-01-01T00:00:00Z, or nullopt when its year lies outside 0000 to 9999,
// which the four-digit year field cannot hold.
std::optional<std::string> FormatHttpDate(int64_t unix_seconds);

// Parses an HTTP date in any of its three forms and returns seconds since
// the Unix epoch. Returns nullopt for any other text, for a date that does
// not exist (30 February) and for fields out of range (hour 24, second 60).
// The name of the weekday must be a valid name but is not checked against
// the date; an RFC 850 two-digit year of 69 or more is 19yy, else 20yy.
std::optional<int64_t> ParseHttpDate(std::string_view text);

}  // namespace tolva::http

#endif  // TOLVA_HTTP_HTTP_DATE_H_
