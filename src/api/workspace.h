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

}  // namespace tolva::api

#endif  // TOLVA_API_WORKSPACE_H_
