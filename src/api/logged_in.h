// The workspace a protected request works on: the user name of its Basic
// credentials.
#ifndef TOLVA_API_LOGGED_IN_H_
#define TOLVA_API_LOGGED_IN_H_

#include <string>

#include "helper/error.h"
#include "helper/logged_in_workspace.h"
#include "http/context.h"
#include "model/workspace.h"

namespace tolva::api {

inline std::string LoggedInId(const http::Context& context) {
  return helper::LoggedinWrokspaceId(context.request().Header("Authorization"));
}

// FindWorkspaceById of the logged-in workspace.
inline Result<model::Workspace> LoggedInWorkspace(const http::Context& context) {
  return model::FindWorkspaceById(LoggedInId(context));
}

}  // namespace tolva::api

#endif  // TOLVA_API_LOGGED_IN_H_
