// Context: one request on its way through the chain, with the answer being
// built for it. Handlers read the request and route parameters from it and
// write their answer through it. Belongs to the thread serving the request.
#ifndef TOLVA_HTTP_CONTEXT_H_
#define TOLVA_HTTP_CONTEXT_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/handler_error.h"
#include "http/request.h"
#include "http/response.h"
#include "json/record.h"

namespace tolva::http {

inline constexpr std::string_view kJsonContentType = "application/json; charset=UTF-8";

class Context {
 public:
  explicit Context(Request request) : request_(std::move(request)) {}

  Request& request() { return request_; }
  const Request& request() const { return request_; }
  Response& response() { return response_; }
  const Response& response() const { return response_; }

  void SetParams(std::vector<std::pair<std::string, std::string>> params) {
    params_ = std::move(params);
  }
  // The text of a route parameter's segment, or "" when there is none.
  std::string_view Param(std::string_view name) const;

  // Writes `record` (a record or a list of records) as a JSON answer: compact, or indented when the
  // query has a parameter named pretty; one line feed after it.
  template <typename T>
  HandlerResult JSON(unsigned status, const T& record) {
    const auto layout =
        pretty() ? json::JsonWriter::Layout::kIndented : json::JsonWriter::Layout::kCompact;
    Result<std::string> text = json::EncodeJson(record, layout);
    if (!text) return InternalError(text.error());
    return WriteJsonText(status, std::move(*text));
  }

  // Writes the error answer {"error_message": text} that handlers give for
  // a failure they found themselves.
  HandlerResult ErrorAnswer(unsigned status, std::string_view text);

  // Writes a JSON string as the whole answer (e.g. "" for an answer with
  // nothing to return).
  HandlerResult JSONString(unsigned status, std::string_view text);

  // Writes an answer without a body.
  HandlerResult NoContent(unsigned status);

  // Writes the file at `path` as the answer; the not-found failure when it
  // cannot be opened.
  HandlerResult File(const std::string& path);

  // Sets the status and marks the answer committed. A second call is
  // dropped with the warning "response already committed"; returns whether
  // this call took effect.
  bool WriteHeader(unsigned status);

 private:
  bool pretty() const { return request_.HasQueryParam("pretty"); }
  HandlerResult WriteJsonText(unsigned status, std::string text);

  Request request_;
  Response response_;
  std::vector<std::pair<std::string, std::string>> params_;
};

}  // namespace tolva::http

#endif  // TOLVA_HTTP_CONTEXT_H_
