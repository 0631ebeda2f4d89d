#include "helper/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "helper/env.h"
#include "helper/path.h"

namespace tolva::helper {

bool DirExists(const std::string& dir_path) {
  struct stat info {};
  return ::stat(dir_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileExists(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[64 * 1024];
  bool readable = true;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      readable = false;  // a directory ends here with EISDIR
      break;
    }
  }
  ::close(fd);
  return readable;
}

Status MakeDir(const std::string& dir_path, mode_t mode) {
  if (DirExists(dir_path)) return OkStatus();
  return CurrentEnv().CreateDir(dir_path, mode);
}

Status MakeRouteDir(const std::string& path, mode_t mode) { return MakeDir(DirName(path), mode); }

}  // namespace tolva::helper
