// ErrorMessage: the body with which handlers report a failure they found
// themselves: {"error_message": "..."}.
#ifndef TOLVA_HTTP_ERROR_MESSAGE_H_
#define TOLVA_HTTP_ERROR_MESSAGE_H_

#include <string>
#include <tuple>

#include "json/record.h"

namespace tolva::http {

struct ErrorMessage {
  std::string error_message;
  static constexpr auto JsonFields() {
    return std::tuple(json::Field("ErrorMessage", "error_message", &ErrorMessage::error_message));
  }
};

}  // namespace tolva::http

#endif  // TOLVA_HTTP_ERROR_MESSAGE_H_
