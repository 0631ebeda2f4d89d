/*
 * Reads the workspace id from a Basic Authorization header by Base64-decoding the credentials and
 * keeping the text before the first colon.
 */
#include "helper/logged_in_workspace.h"

#include "helper/ascii.h"
#include "helper/base64.h"

namespace tolva::helper {

std::string LoggedinWrokspaceId(std::optional<std::string_view> authorization) {
  constexpr std::string_view kPrefix = "basic ";
  if (!authorization || authorization->size() <= kPrefix.size() ||
      !StartsWithIgnoreCase(*authorization, kPrefix)) {
    return "";
  }
  std::string decoded;
  Result<std::string> full = DecodeBase64(authorization->substr(kPrefix.size()), &decoded);
  // If decoding fails, whatever DecodeBase64 left in decoded is still searched for a colon.
  if (full) decoded = std::move(*full);
  const size_t colon = decoded.find(':');
  return colon == std::string::npos ? "" : decoded.substr(0, colon);
}

}  // namespace tolva::helper
