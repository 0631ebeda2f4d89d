// Request-body binding: fills a request record from the body (JSON) or, for
// GET and DELETE requests without a body, from the query parameters.
#ifndef TOLVA_HTTP_BINDER_H_
#define TOLVA_HTTP_BINDER_H_

#include <string>
#include <string_view>

#include "helper/ascii.h"
#include "http/context.h"
#include "http/handler_error.h"
#include "json/record.h"
#include "json/tree.h"

namespace tolva::http {
namespace internal {

// True when the request declares a body of zero length.
bool DeclaresEmptyBody(const Request& request);
bool IsJsonContentType(const Request& request);
// The 400 failure for a body whose first JSON value cannot be parsed.
std::unexpected<HandlerError> ParseFailure(const json::PrefixParseError& error);
std::unexpected<HandlerError> TypeFailure(const json::TypeErrorInfo& info);
// Sets a string, integer or truth value from query text; false when the
// text does not fit the type.
template <typename V>
bool SetFromText(std::string_view text, V& out) {
  if constexpr (std::is_same_v<V, std::string>) {
    out.assign(text);
    return true;
  } else if constexpr (std::is_same_v<V, bool>) {
    if (text.empty()) {
      out = false;
    } else if (text == "1" || text == "t" || text == "T" || text == "true" || text == "TRUE" ||
               text == "True") {
      out = true;
    } else if (text == "0" || text == "f" || text == "F" || text == "false" || text == "FALSE" ||
               text == "False") {
      out = false;
    } else {
      return false;
    }
    return true;
  } else if constexpr (std::is_integral_v<V>) {
    if (text.empty()) {
      out = 0;
      return true;
    }
    return json::internal::ParseInteger(text, out);
  } else {
    return true;  // lists and records are not bound from the query
  }
}

// Fills the fields whose own name equals a query parameter's name, letter
// case aside.
template <json::JsonRecord T>
HandlerResult BindQuery(const Request& request, T& record) {
  for (const auto& [key, value] : request.QueryParams()) {
    bool ok = true;
    std::apply(
        [&](auto... fields) {
          (((!fields.name.empty() && helper::EqualsIgnoreCase(fields.name, key))
                ? (ok = ok && SetFromText(value, record.*(fields.member)), 0)
                : 0),
           ...);
        },
        T::JsonFields());
    if (!ok) return Fail(400, "invalid value for query parameter " + key);
  }
  return {};
}

}  // namespace internal

// Binds the request into `record`:
// - a declared body length of zero: GET and DELETE bind the query, any other
//   method fails 400 "Request body can't be empty";
// - Content-Type application/json...: the first JSON value of the body, by
//   the document decoding rules; 400 on malformed or ill-typed JSON;
// - anything else: 415 "Unsupported Media Type".
template <json::JsonRecord T>
HandlerResult Bind(Context& context, T& record) {
  const Request& request = context.request();
  if (internal::DeclaresEmptyBody(request)) {
    if (request.method == "GET" || request.method == "DELETE") {
      return internal::BindQuery(request, record);
    }
    return Fail(400, "Request body can't be empty");
  }
  if (!internal::IsJsonContentType(request)) return UnsupportedMediaTypeError();
  auto tree = json::ParseFirstJsonValue(request.body);
  if (!tree) return internal::ParseFailure(tree.error());
  json::DecodeOutcome outcome = json::DecodeJsonDetailed(*tree, json::JsonTree::kRoot, record);
  if (outcome.status) return {};
  if (outcome.type_error) return internal::TypeFailure(*outcome.type_error);
  return Fail(400, outcome.status.error().message());
}

}  // namespace tolva::http

#endif  // TOLVA_HTTP_BINDER_H_
