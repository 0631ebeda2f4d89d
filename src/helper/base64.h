// Standard Base64 decoding (RFC 4648 alphabet, with padding).
#ifndef TOLVA_HELPER_BASE64_H_
#define TOLVA_HELPER_BASE64_H_

#include <string>
#include <string_view>

#include "helper/error.h"

namespace tolva::helper {

// Decodes standard Base64 with padding; line breaks (CR, LF) are skipped.
// On a malformed input fails, and `decoded_prefix`, when given, receives the
// bytes decoded before the fault.
[[nodiscard]] Result<std::string> DecodeBase64(std::string_view text,
                                               std::string* decoded_prefix = nullptr);

}  // namespace tolva::helper

#endif  // TOLVA_HELPER_BASE64_H_
