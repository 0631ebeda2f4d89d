// Version-4 UUIDs from the host's cryptographically secure random source.
#ifndef TOLVA_HELPER_UUID_H_
#define TOLVA_HELPER_UUID_H_

#include <string>

#include "helper/error.h"

namespace tolva::helper {

// A random (version 4, variant 1) UUID in its 36-character lower-case text
// form. Throws std::system_error if the random source fails, like
// SecureRandomStr.
std::string NewUuidV4();

// NewUuidV4 for operations whose contract gives a failure of the random
// source back as a value: the failure instead of the exception.
[[nodiscard]] Result<std::string> NewUuidV4OrError();

}  // namespace tolva::helper

#endif  // TOLVA_HELPER_UUID_H_
