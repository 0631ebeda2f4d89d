#include "http/beast_request.h"

namespace tolva::http {

Result<Request> TakeRequest(BeastRequestParser& parser) {
  auto& message = parser.get();
  Request request;
  request.method = std::string(message.method_string());
  request.version = message.version() == 10 ? 10 : 11;
  for (const auto& field : message) {
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  if (parser.chunked()) {
    request.content_length = std::nullopt;
  } else {
    request.content_length = parser.content_length().value_or(0);
  }
  request.body = std::move(message.body());
  if (Status s = SetRequestTarget(std::string_view(message.target()), request); !s) {
    return std::unexpected(s.error());
  }
  return request;
}

}  // namespace tolva::http
