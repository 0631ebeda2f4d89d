/*
 * Builds the server's single request chain. Each route is registered on a Router with its method
 * and path, and each handler is wrapped as Open or Protected to set the route's flag. The router,
 * workspaceAuth and the origin policy are then combined into an http::Chain. The E2E cache reset
 * route is registered only when model::IsE2ETest() is true at the time RouteInit runs.
 */
#include "api/route_init.h"

#include "api/image.h"
#include "api/image_group.h"
#include "api/tag.h"
#include "api/tag_group.h"
#include "api/version.h"
#include "api/workspace.h"
#include "api/workspace_auth.h"
#include "model/e2e_test_mode.h"

namespace tolva::api {
namespace {

// The flag is false, so the route runs without credentials.
http::Route Open(http::Handler handler) { return {std::move(handler), false}; }
// The flag is true; per the catch-all note below, such requests must pass the Basic check first.
http::Route Protected(http::Handler handler) { return {std::move(handler), true}; }

}  // namespace

http::Chain RouteInit(http::OriginPolicy origins) {
  http::Router router;
  router.Add("GET", "/api/version", Open(GetVersion()));
  // Everything under /api/v1 that no route takes: Basic, then 404.
  router.AddCatchAll("/api/v1", Protected([](http::Context&) -> http::HandlerResult {
                       return http::NotFoundError();
                     }));
  // Listing, creating, adding and logging in stay Open, so a client that has no credentials yet
  // can reach them. The other workspace routes need credentials.
  router.Add("GET", "/api/v1/workspaces", Open(GetWorkspaces()));
  router.Add("POST", "/api/v1/workspaces", Open(PostWorkspaces()));
  router.Add("POST", "/api/v1/workspaces/add", Open(PostWorkspacesAdd()));
  router.Add("POST", "/api/v1/workspaces/login", Open(PostWorkspacesLogin()));
  router.Add("PATCH", "/api/v1/workspaces", Protected(PatchWorkspaces()));
  router.Add("DELETE", "/api/v1/workspaces", Protected(DeleteWorkspaces()));
  router.Add("GET", "/api/v1/workspaces/icon", Protected(GetWorkspaceIcon()));
  router.Add("POST", "/api/v1/workspaces/icon", Protected(PostWorkspaceIcon()));
  router.Add("DELETE", "/api/v1/workspaces/icon", Protected(DeleteWorkspaceIcon()));
  router.Add("POST", "/api/v1/workspaces/reflesh_cache", Protected(PostWorkspaceRefleshCache()));
  // Decided once, when RouteInit runs. Outside test mode the path falls to no route at all.
  if (model::IsE2ETest()) router.Add("POST", "/e2etest/resetcache", Open(ResetCache()));
  router.Add("GET", "/api/v1/tags", Protected(GetTags()));
  router.Add("POST", "/api/v1/tags", Protected(PostTag()));
  router.Add("PATCH", "/api/v1/tags/:id", Protected(PatchTag()));
  router.Add("DELETE", "/api/v1/tags/:id", Protected(DeleteTag()));
  router.Add("POST", "/api/v1/tags/:id/favorite", Protected(AddFavoriteTag()));
  router.Add("DELETE", "/api/v1/tags/:id/favorite", Protected(RemoveFavoriteTag()));
  router.Add("GET", "/api/v1/tag_groups", Protected(GetTagGroups()));
  router.Add("POST", "/api/v1/tag_groups", Protected(PostTagGroup()));
  router.Add("PATCH", "/api/v1/tag_groups/:id", Protected(PatchTagGroup()));
  router.Add("POST", "/api/v1/tag_groups/:id", Protected(PostTagToTagGroup()));
  router.Add("DELETE", "/api/v1/tag_groups/:id", Protected(DeleteTagToTagGroup()));
  // The image and group routes take their handlers from api/image.h and api/image_group.h; :id and
  // the other colon segments are what context.Param reads.
  router.Add("POST", "/api/v1/images", Protected(PostImages()));
  router.Add("GET", "/api/v1/images", Protected(GetImages()));
  router.Add("PATCH", "/api/v1/images/:id", Protected(PatchImages()));
  router.Add("GET", "/api/v1/images/:id/file", Protected(GetImageFile()));
  router.Add("PATCH", "/api/v1/images/:id/tags", Protected(PatchImageTag()));
  router.Add("DELETE", "/api/v1/images/:image_id/tags/:tag_id", Protected(DeleteImageTag()));
  router.Add("POST", "/api/v1/images/group", Protected(PostImagesGroup()));
  router.Add("GET", "/api/v1/images/group/:id", Protected(GetGroupImages()));
  router.Add("DELETE", "/api/v1/images/group/:id", Protected(DeleteImagesGroup()));
  router.Add("PATCH", "/api/v1/images/group/sort", Protected(PatchImagesGroupSort()));
  // The router is moved into the chain, so routes must all be added before this call.
  return http::Chain(std::move(router), workspaceAuth, std::move(origins));
}

}  // namespace tolva::api
