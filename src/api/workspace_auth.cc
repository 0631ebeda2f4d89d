/*
 * Checks Basic credentials by looking the token's owner up in a freshly loaded store; an unknown
 * token gives false, not an error.
 */
#include "api/workspace_auth.h"

#include "model/access_token.h"

namespace tolva::api {

Result<bool> workspaceAuth(std::string_view workspace_id, std::string_view token) {
  Result<model::AccessToken> store = model::NewAccessToken();
  if (!store) return std::unexpected(store.error());
  const std::optional<std::string> owner = store->GetWorkspaceId(token);
  return owner.has_value() && *owner == workspace_id;
}

}  // namespace tolva::api
