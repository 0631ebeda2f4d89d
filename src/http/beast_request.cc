/*
 * Computes once how much a request body may reserve in one step, and turns a finished Beast parser
 * into a Request. The body is moved out of the parser rather than copied, and the target is split
 * by SetRequestTarget.
 */
#include "http/beast_request.h"

#include <unistd.h>

#include <algorithm>

namespace tolva::http {

std::uint64_t ReservableBodyBytes() {
  // The lambda runs only on the first call; every later call returns the cached value.
  static const std::uint64_t bytes = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    // Unknown: nothing is reserved ahead, the body grows as it arrives.
    if (pages <= 0 || page_size <= 0) return std::uint64_t{0};
    // Capping at the string's max_size keeps the reader's reserve within what a std::string
    // accepts.
    return std::min<std::uint64_t>(
        static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size),
        std::string().max_size());
  }();
  return bytes;
}

Result<Request> TakeRequest(BeastRequestParser& parser) {
  auto& message = parser.get();
  Request request;
  request.method = std::string(message.method_string());
  // Any version other than 1.0 (10) is reported as 1.1 (11).
  request.version = message.version() == 10 ? 10 : 11;
  for (const auto& field : message) {
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  if (parser.chunked()) {
    request.content_length = std::nullopt;
  } else {
    // Without chunking or a Content-Length header the length becomes 0, which Bind treats as a
    // declared empty body.
    request.content_length = parser.content_length().value_or(0);
  }
  request.body = std::move(message.body());
  if (Status s = SetRequestTarget(std::string_view(message.target()), request); !s) {
    return std::unexpected(s.error());
  }
  return request;
}

}  // namespace tolva::http
