// Chain: the fixed processing of every request, without a socket:
//   the Host and Origin check (a foreign page's request answered 403),
//   trailing-slash removal, routing, compression set-up, cross-origin
//   headers (OPTIONS answered there), Basic authentication for protected
//   routes, the handler, and the error response for a failure given back.
// The answer it gives is then written by the server. Built once; Handle is
// thread-safe.
#ifndef TOLVA_HTTP_CHAIN_H_
#define TOLVA_HTTP_CHAIN_H_

#include <functional>
#include <string_view>

#include "http/context.h"
#include "http/origin_policy.h"
#include "http/router.h"

namespace tolva::http {

// The credential check behind Basic authentication: valid or not, or a
// failure (answered 500).
using CredentialCheck =
    std::function<Result<bool>(std::string_view user, std::string_view password)>;

class Chain {
 public:
  Chain(Router router, CredentialCheck check, OriginPolicy origins = {})
      : router_(std::move(router)), check_(std::move(check)), origins_(std::move(origins)) {}

  // Runs the request through the chain and gives the final context, whose
  // response is the answer to write.
  Context Handle(Request request) const;

 private:
  Context Refuse(Request request, std::string_view refusal) const;
  HandlerResult Authenticate(Context& context) const;
  void WriteErrorResponse(Context& context, const HandlerError& error) const;

  Router router_;
  CredentialCheck check_;
  OriginPolicy origins_;
};

// Removes one trailing slash from the path (and the raw path and target) of
// a request whose path is longer than "/".
void RemoveTrailingSlash(Request& request);

}  // namespace tolva::http

#endif  // TOLVA_HTTP_CHAIN_H_
