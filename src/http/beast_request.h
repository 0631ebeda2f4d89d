// Conversion of a request parsed by Boost.Beast into our Request.
#ifndef TOLVA_HTTP_BEAST_REQUEST_H_
#define TOLVA_HTTP_BEAST_REQUEST_H_

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "helper/error.h"
#include "http/request.h"

namespace tolva::http {

using BeastRequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// Takes the parsed message out of `parser` (which must be done). Fails when
// the request target is malformed.
[[nodiscard]] Result<Request> TakeRequest(BeastRequestParser& parser);

}  // namespace tolva::http

#endif  // TOLVA_HTTP_BEAST_REQUEST_H_
