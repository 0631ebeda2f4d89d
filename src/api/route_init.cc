#include "api/route_init.h"

#include "api/version.h"
#include "api/workspace_auth.h"

namespace tolva::api {
namespace {

http::Route Open(http::Handler handler) { return {std::move(handler), false}; }
http::Route Protected(http::Handler handler) { return {std::move(handler), true}; }

}  // namespace

http::Chain RouteInit() {
  http::Router router;
  router.Add("GET", "/api/version", Open(GetVersion()));
  // Everything under /api/v1 that no route takes: Basic, then 404.
  router.AddCatchAll("/api/v1", Protected([](http::Context&) -> http::HandlerResult {
                       return http::NotFoundError();
                     }));
  // The endpoints of the workspaces, images, tags and groups are registered
  // here as they are built.
  return http::Chain(std::move(router), workspaceAuth);
}

}  // namespace tolva::api
