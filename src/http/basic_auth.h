// HTTP Basic credentials: the parsing of the Authorization header for the
// authentication check.
#ifndef TOLVA_HTTP_BASIC_AUTH_H_
#define TOLVA_HTTP_BASIC_AUTH_H_

#include <optional>
#include <string>
#include <string_view>

#include "helper/error.h"

namespace tolva::http {

struct BasicCredentials {
  std::string user;
  std::string password;
};

// What the authentication check reads from an Authorization header: when it
// is longer than six characters and its first five, lower-cased, are
// "basic", everything after the sixth character is decoded as Base64 (the
// sixth character itself may be anything). nullopt credentials when the
// header is absent, of another scheme, too short, or its decoded text has no
// colon; a failure when the Base64 is malformed.
[[nodiscard]] Result<std::optional<BasicCredentials>> ParseBasicAuthorization(
    std::optional<std::string_view> header);

}  // namespace tolva::http

#endif  // TOLVA_HTTP_BASIC_AUTH_H_
