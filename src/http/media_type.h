// Media types and dispositions as MIME parts carry them (RFC 2045 section
// 5.1, RFC 2183), with RFC 2231 parameters: "name*" values in a charset
// and "name*0", "name*1*" continuations. Tokens are HTTP tokens (RFC 9110
// tchar). Pure functions; thread-safe.
#ifndef TOLVA_HTTP_MEDIA_TYPE_H_
#define TOLVA_HTTP_MEDIA_TYPE_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "helper/error.h"

namespace tolva::http {

struct MediaType {
  std::string type;  // lower case: "multipart/form-data", "form-data"
  std::map<std::string, std::string, std::less<>> params;  // names in lower case
};

// Parses a Content-Type or Content-Disposition value. Parameters named with
// a '*' are assembled and replace the plain parameter of the same name; an
// RFC 2231 value in a charset other than UTF-8 or US-ASCII is dropped.
// Fails with kInvalidArgument ("mime: ...") on a malformed value.
[[nodiscard]] Result<MediaType> ParseMediaType(std::string_view value);

}  // namespace tolva::http

#endif  // TOLVA_HTTP_MEDIA_TYPE_H_
