#include "helper/uuid.h"

#include <system_error>

#include "helper/secure_random.h"

namespace tolva::helper {

std::string NewUuidV4() {
  std::string hex = SecureRandomStr(16);
  hex[12] = '4';  // version 4
  // Variant 1: the high bits of byte 8 are 10, so its first digit is 8 to b.
  static constexpr char kVariantDigits[] = "89ab";
  const char digit = hex[16];
  const int value = digit <= '9' ? digit - '0' : digit - 'a' + 10;
  hex[16] = kVariantDigits[value & 3];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

Result<std::string> NewUuidV4OrError() {
  try {
    return NewUuidV4();
  } catch (const std::system_error& e) {
    return std::unexpected(Error::IOError(std::string("random source: ") + e.what()));
  }
}

}  // namespace tolva::helper
