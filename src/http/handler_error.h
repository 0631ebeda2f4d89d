// HandlerError: a failure that the request chain gives back instead of
// answering. The error response turns it into the answer: its status and
// message when it carries an HTTP status, else 500 "Internal Server Error"
// (the detail is for the log only and never reaches the client).
#ifndef TOLVA_HTTP_HANDLER_ERROR_H_
#define TOLVA_HTTP_HANDLER_ERROR_H_

#include <expected>
#include <string>

#include "helper/error.h"

namespace tolva::http {

struct HandlerError {
  unsigned status = 500;
  // The message sent in the framework error body for statuses other than
  // 500; for 500 it is the internal detail.
  std::string message;
};

// Success, or the failure for the error response. A result must be looked
// at or handed on: a dropped one would lose an answer or a failure, and
// std::expected itself does not say so.
class [[nodiscard]] HandlerResult : public std::expected<void, HandlerError> {
 public:
  using std::expected<void, HandlerError>::expected;
};

inline std::unexpected<HandlerError> Fail(unsigned status, std::string message) {
  return std::unexpected(HandlerError{status, std::move(message)});
}
inline std::unexpected<HandlerError> NotFoundError() { return Fail(404, "Not Found"); }
inline std::unexpected<HandlerError> MethodNotAllowedError() {
  return Fail(405, "Method Not Allowed");
}
inline std::unexpected<HandlerError> UnauthorizedError() { return Fail(401, "Unauthorized"); }
inline std::unexpected<HandlerError> ForbiddenError() { return Fail(403, "Forbidden"); }
inline std::unexpected<HandlerError> UnsupportedMediaTypeError() {
  return Fail(415, "Unsupported Media Type");
}
// A failure of the model or the host: answered 500.
inline std::unexpected<HandlerError> InternalError(const Error& error) {
  return Fail(500, error.message());
}

}  // namespace tolva::http

#endif  // TOLVA_HTTP_HANDLER_ERROR_H_
