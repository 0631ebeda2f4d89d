// The workspace endpoints: listing, creating, adding, logging into,
// renaming and removing workspaces, and the workspace icon.
#ifndef TOLVA_API_WORKSPACE_H_
#define TOLVA_API_WORKSPACE_H_

#include "http/router.h"

namespace tolva::api {

http::Handler GetWorkspaces();
http::Handler PostWorkspaces();
http::Handler PostWorkspacesAdd();
http::Handler PostWorkspacesLogin();
http::Handler PatchWorkspaces();
http::Handler DeleteWorkspaces();

http::Handler GetWorkspaceIcon();
http::Handler PostWorkspaceIcon();
http::Handler DeleteWorkspaceIcon();

// POST /api/v1/workspaces/reflesh_cache: rebuilds the logged-in workspace's
// image cache from disk; 200 "". A failed rebuild is a framework error.
http::Handler PostWorkspaceRefleshCache();
// POST /e2etest/resetcache (end-to-end test mode only): drops every
// workspace's image cache; 200 "".
http::Handler ResetCache();

}  // namespace tolva::api

#endif  // TOLVA_API_WORKSPACE_H_
