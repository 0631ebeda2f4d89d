#include "http/basic_auth.h"

#include "helper/base64.h"

namespace tolva::http {

Result<std::optional<BasicCredentials>> ParseBasicAuthorization(
    std::optional<std::string_view> header) {
  constexpr size_t kSchemeLength = 5;  // "basic"
  if (!header || header->size() <= kSchemeLength + 1) return std::nullopt;
  for (size_t i = 0; i < kSchemeLength; ++i) {
    const char c = static_cast<char>((*header)[i] | 0x20);
    if (c != "basic"[i]) return std::nullopt;
  }
  Result<std::string> decoded = helper::DecodeBase64(header->substr(kSchemeLength + 1));
  if (!decoded) return std::unexpected(decoded.error());
  const size_t colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return BasicCredentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

}  // namespace tolva::http
