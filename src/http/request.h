// Request: one parsed HTTP request as the chain and the handlers see it,
// independent of the socket it came from. Value type; one per request.
#ifndef TOLVA_HTTP_REQUEST_H_
#define TOLVA_HTTP_REQUEST_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "helper/error.h"

namespace tolva::http {

struct Request {
  std::string method;
  // The request target as sent (origin form: path and query).
  std::string target;
  // The percent-decoded path.
  std::string path;
  // The path as sent, kept only when it differs from the standard
  // percent-encoding of `path` (an encoded slash, an encoded letter, lower
  // case hex digits); empty otherwise.
  std::string raw_path;
  // The text after '?', without it.
  std::string raw_query;
  // Header fields in the order received; names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The declared body length; nullopt for a chunked body.
  std::optional<uint64_t> content_length = 0;
  // 10 for HTTP/1.0, 11 for HTTP/1.1.
  unsigned version = 11;

  // The first value of a header, matched without regard to letter case.
  std::optional<std::string_view> Header(std::string_view name) const;

  // The path the router matches: raw_path when set, else path.
  std::string_view RoutingPath() const { return raw_path.empty() ? path : raw_path; }

  // The query parameters in order, names and values decoded ('+' is a
  // space); pairs that fail to decode are left out.
  std::vector<std::pair<std::string, std::string>> QueryParams() const;
  bool HasQueryParam(std::string_view name) const;
  // The first value of the parameter, or "".
  std::string QueryParam(std::string_view name) const;
};

// Splits `target` into path, raw path and query and stores them in
// `request`. Fails with kInvalidArgument on a malformed percent escape or a
// target that is neither a path nor an absolute URI.
[[nodiscard]] Status SetRequestTarget(std::string_view target, Request& request);

// The standard percent-encoding of a decoded path: letters, digits, the
// marks - _ . ~ and the path's reserved characters $ & + , / : ; = @ stay
// as they are, everything else becomes %XX with upper-case hex digits.
std::string EscapePath(std::string_view path);

// Decodes %XX escapes; when `plus_is_space`, '+' decodes to a space (query
// form). nullopt on a malformed escape.
std::optional<std::string> Unescape(std::string_view text, bool plus_is_space);

}  // namespace tolva::http

#endif  // TOLVA_HTTP_REQUEST_H_
