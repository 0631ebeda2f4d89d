// The quoted-printable transfer encoding (RFC 2045 section 6.7), decoded
// as MIME parts of a form use it. Pure function; thread-safe.
#ifndef TOLVA_HTTP_QUOTED_PRINTABLE_H_
#define TOLVA_HTTP_QUOTED_PRINTABLE_H_

#include <string>
#include <string_view>

#include "helper/error.h"

namespace tolva::http {

// Decodes `in` with the leniencies of common readers: "=\n" is a soft line
// break too, bare CR and LF pass through, a final '=' is dropped, and '='
// not followed by two hex digits within a line stands for itself. Trailing
// blanks of each line are dropped, as the encoding requires. Fails with
// kInvalidArgument ("quotedprintable: ...") on a byte the encoding forbids.
[[nodiscard]] Result<std::string> DecodeQuotedPrintable(std::string_view in);

}  // namespace tolva::http

#endif  // TOLVA_HTTP_QUOTED_PRINTABLE_H_
