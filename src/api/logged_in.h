// The workspace a protected request works on: the user name of its Basic
// credentials.
#ifndef TOLVA_API_LOGGED_IN_H_
#define TOLVA_API_LOGGED_IN_H_

#include <string>

#include "helper/logged_in_workspace.h"
#include "http/context.h"

namespace tolva::api {

inline std::string LoggedInId(const http::Context& context) {
  return helper::LoggedinWrokspaceId(context.request().Header("Authorization"));
}

}  // namespace tolva::api

#endif  // TOLVA_API_LOGGED_IN_H_
