// The workspace a request works on, from its Basic credentials.
#ifndef TOLVA_HELPER_LOGGED_IN_WORKSPACE_H_
#define TOLVA_HELPER_LOGGED_IN_WORKSPACE_H_

#include <optional>
#include <string>
#include <string_view>

namespace tolva::helper {

// The user name of the Authorization header when it is longer than six
// characters and begins with "basic " (letter case aside): the text before
// the first colon of its Base64 decoding (a decoding failure keeps the bytes
// decoded before it), or "" when there is no colon. "" for anything else.
std::string LoggedinWrokspaceId(std::optional<std::string_view> authorization);

}  // namespace tolva::helper

#endif  // TOLVA_HELPER_LOGGED_IN_WORKSPACE_H_
