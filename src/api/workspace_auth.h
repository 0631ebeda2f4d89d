// The credential check behind Basic authentication.
#ifndef TOLVA_API_WORKSPACE_AUTH_H_
#define TOLVA_API_WORKSPACE_AUTH_H_

#include <string_view>

#include "helper/error.h"

namespace tolva::api {

// Loads the access-token store afresh and says whether `token` is an
// unexpired token of the workspace `workspace_id` (both compared byte for
// byte). Fails when the store cannot be loaded.
[[nodiscard]] Result<bool> workspaceAuth(std::string_view workspace_id, std::string_view token);

}  // namespace tolva::api

#endif  // TOLVA_API_WORKSPACE_AUTH_H_
