// Version-4 UUIDs from the host's cryptographically secure random source.
#ifndef TOLVA_HELPER_UUID_H_
#define TOLVA_HELPER_UUID_H_

#include <string>

namespace tolva::helper {

// A random (version 4, variant 1) UUID in its 36-character lower-case text
// form. Throws std::system_error if the random source fails, like
// SecureRandomStr.
std::string NewUuidV4();

}  // namespace tolva::helper

#endif  // TOLVA_HELPER_UUID_H_
