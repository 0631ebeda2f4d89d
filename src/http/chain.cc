#include "http/chain.h"

#include "http/basic_auth.h"
#include "http/server_log.h"

namespace tolva::http {
namespace {

// The framework error body.
struct FrameworkError {
  std::string message;
  static constexpr auto JsonFields() {
    return std::tuple(json::Field("message", &FrameworkError::message));
  }
};

constexpr std::string_view kAllowedMethods = "GET,HEAD,PUT,PATCH,POST,DELETE";
constexpr std::string_view kAllowedHeaders = "Origin,Content-Type,Accept-Encoding";

void SetUpCompression(Context& context) {
  Response& response = context.response();
  response.headers.Add("Vary", "Accept-Encoding");
  const std::optional<std::string_view> accepted = context.request().Header("Accept-Encoding");
  if (accepted && accepted->find("gzip") != std::string_view::npos) {
    response.headers.Set("Content-Encoding", "gzip");
    response.gzip = true;
  }
}

// Adds the cross-origin headers; true when the request was a preflight and
// has been answered.
bool AnswerCrossOrigin(Context& context) {
  HeaderMap& headers = context.response().headers;
  headers.Add("Vary", "Origin");
  if (context.request().method != "OPTIONS") {
    headers.Set("Access-Control-Allow-Origin", "*");
    return false;
  }
  headers.Add("Vary", "Access-Control-Request-Method");
  headers.Add("Vary", "Access-Control-Request-Headers");
  headers.Set("Access-Control-Allow-Origin", "*");
  headers.Set("Access-Control-Allow-Methods", std::string(kAllowedMethods));
  headers.Set("Access-Control-Allow-Headers", std::string(kAllowedHeaders));
  (void)context.NoContent(204);  // cannot fail
  return true;
}

// A compressed answer without a body goes out plain, and so does whatever
// is written after this point (the error response).
void FinishCompression(Response& response) {
  if (!response.gzip || response.HasBody()) return;
  if (response.headers.Get("Content-Encoding") == "gzip") response.headers.Del("Content-Encoding");
  response.gzip = false;
}

// How a console line names a request: its method and path as sent, never
// its headers or query, where credentials travel.
std::string MethodAndPath(const Request& request) {
  std::string text = request.method;
  text += ' ';
  text += std::string_view(request.target).substr(0, request.target.find('?'));
  return text;
}

// The console line for a failure answered 500: the request and the cause,
// on one line.
void LogInternalFailure(const Request& request, std::string_view cause) {
  std::string line = MethodAndPath(request);
  line += ": ";
  for (char c : cause) line += (c == '\n' || c == '\r') ? ' ' : c;
  LogDiagnostic(line);
}

}  // namespace

void RemoveTrailingSlash(Request& request) {
  if (request.path.size() <= 1 || request.path.back() != '/') return;
  request.path.pop_back();
  if (request.raw_path.size() > 1 && request.raw_path.back() == '/') request.raw_path.pop_back();
  request.target = request.raw_path.empty() ? EscapePath(request.path) : request.raw_path;
  if (!request.raw_query.empty()) request.target += "?" + request.raw_query;
}

// Nothing else runs for a refused request: no route, no credential check
// and no cross-origin headers, so a foreign page cannot even read the
// answer. The console says which header refused it, for a user whose front
// end is served from elsewhere.
Context Chain::Refuse(Request request, std::string_view refusal) const {
  LogDiagnostic(MethodAndPath(request) + ": refused " + std::string(refusal));
  Context context(std::move(request));
  WriteErrorResponse(context, ForbiddenError().error());
  return context;
}

HandlerResult Chain::Authenticate(Context& context) const {
  Result<std::optional<BasicCredentials>> credentials =
      ParseBasicAuthorization(context.request().Header("Authorization"));
  if (!credentials) return InternalError(credentials.error());
  if (*credentials) {
    Result<bool> valid = check_((*credentials)->user, (*credentials)->password);
    if (!valid) return InternalError(valid.error());
    if (*valid) return {};
  }
  context.response().headers.Set("WWW-Authenticate", "basic realm=Restricted");
  return UnauthorizedError();
}

void Chain::WriteErrorResponse(Context& context, const HandlerError& error) const {
  Response& response = context.response();
  if (response.committed) return;
  response.error_response = true;
  const bool internal = error.status == 500;
  // The answer hides the cause from the client; the console keeps it.
  if (internal) LogInternalFailure(context.request(), error.message);
  if (context.request().method == "HEAD") {
    (void)context.NoContent(error.status);  // cannot fail
    return;
  }
  (void)context.JSON(error.status,
                     FrameworkError{internal ? "Internal Server Error" : error.message});
}

Context Chain::Handle(Request request) const {
  if (std::optional<std::string> refusal = origins_.Refusal(request)) {
    return Refuse(std::move(request), *refusal);
  }
  RemoveTrailingSlash(request);
  const Router::Match match = router_.Find(request.method, request.RoutingPath());
  Context context(std::move(request));
  context.SetParams(match.params);

  SetUpCompression(context);
  HandlerResult result;
  if (!AnswerCrossOrigin(context)) {
    if (match.outcome == Router::Outcome::kNotFound) {
      result = NotFoundError();
    } else if (match.outcome == Router::Outcome::kMethodNotAllowed) {
      result = MethodNotAllowedError();
    } else {
      if (match.route->needs_auth) result = Authenticate(context);
      if (result) result = match.route->handler(context);
    }
  }
  FinishCompression(context.response());
  if (!result) WriteErrorResponse(context, result.error());
  return context;
}

}  // namespace tolva::http
