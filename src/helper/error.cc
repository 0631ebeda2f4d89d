#include "helper/error.h"

#include <cerrno>
#include <cstring>

namespace tolva {

Error Error::FromErrno(std::string_view context, int errno_value) {
  std::string message(context);
  message += ": ";
  message += std::strerror(errno_value);
  // ENOTDIR: a component of the path is a file, so nothing is there.
  if (errno_value == ENOENT || errno_value == ENOTDIR) return NotFound(std::move(message));
  if (errno_value == EEXIST) return AlreadyExists(std::move(message));
  return IOError(std::move(message));
}

}  // namespace tolva
