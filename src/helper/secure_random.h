// Random text from the host's cryptographically secure source.
#ifndef TOLVA_HELPER_SECURE_RANDOM_H_
#define TOLVA_HELPER_SECURE_RANDOM_H_

#include <cstddef>
#include <string>

namespace tolva::helper {

// Returns `byte_count` random bytes as 2 * byte_count lower-case hexadecimal
// digits, high nibble first. Thread-safe.
//
// The host's source does not fail once the system has booted; if it ever
// does, this throws std::system_error: the request that needed the random
// text is abandoned and its connection closed, as nothing sound can be
// answered without it.
std::string SecureRandomStr(size_t byte_count);

}  // namespace tolva::helper

#endif  // TOLVA_HELPER_SECURE_RANDOM_H_
