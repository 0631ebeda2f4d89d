#include "helper/error.h"

#include <cerrno>
#include <cstring>

namespace tolva {

Error Error::FromErrno(std::string_view context, int errno_value) {
  std::string message(context);
  message += ": ";
  message += std::strerror(errno_value);
  if (errno_value == ENOENT) return NotFound(std::move(message));
  if (errno_value == EEXIST) return AlreadyExists(std::move(message));
  return IOError(std::move(message));
}

}  // namespace tolva
