/*
 * Splits a Basic Authorization header into user and password. A header of another scheme or one
 * without a colon gives no credentials; malformed Base64 gives an error.
 */
#include "http/basic_auth.h"

#include "helper/ascii.h"
#include "helper/base64.h"

namespace tolva::http {

Result<std::optional<BasicCredentials>> ParseBasicAuthorization(
    std::optional<std::string_view> header) {
  // "basic" in any letter case, then any one character.
  constexpr std::string_view kScheme = "basic";
  if (!header || header->size() <= kScheme.size() + 1 ||
      !helper::StartsWithIgnoreCase(*header, kScheme)) {
    return std::nullopt;
  }
  Result<std::string> decoded = helper::DecodeBase64(header->substr(kScheme.size() + 1));
  if (!decoded) return std::unexpected(decoded.error());
  // Only the first colon splits, so the password may contain colons: "u:a:b" gives user u and
  // password "a:b".
  const size_t colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return BasicCredentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

}  // namespace tolva::http
