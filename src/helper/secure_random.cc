/*
 * Fills a buffer from getrandom and writes each byte as two hex digits, so 0xa7 becomes "a7"; a
 * byte_count of 0 gives "".
 */
#include "helper/secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace tolva::helper {

std::string SecureRandomStr(size_t byte_count) {
  std::vector<unsigned char> bytes(byte_count);
  size_t filled = 0;
  while (filled < byte_count) {
    // getrandom may return fewer bytes than asked, or fail with EINTR on a signal; both lead to
    // another call for the rest.
    const ssize_t got = ::getrandom(bytes.data() + filled, byte_count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<size_t>(got);
  }
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string text(byte_count * 2, '0');
  for (size_t i = 0; i < byte_count; ++i) {
    text[2 * i] = kHexDigits[bytes[i] >> 4];
    text[2 * i + 1] = kHexDigits[bytes[i] & 0x0f];
  }
  return text;
}

}  // namespace tolva::helper
