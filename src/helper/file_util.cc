#include "helper/file_util.h"

#include <memory>

#include "helper/env.h"
#include "helper/path.h"

namespace tolva::helper {

bool DirExists(const std::string& dir_path) {
  Result<FileInfo> info = CurrentEnv().Stat(dir_path);
  return info && info->is_directory;
}

bool FileExists(const std::string& path, uint64_t read_limit) {
  Result<std::unique_ptr<ReadableFile>> file = CurrentEnv().OpenForReading(path);
  if (!file) return false;
  // On the stack: the token store is checked on every authenticated request.
  char buffer[64 * 1024];
  uint64_t offset = 0;
  while (offset <= read_limit) {
    Result<size_t> got = (*file)->ReadAt(offset, buffer, sizeof buffer);
    if (!got) return false;  // a directory ends here with EISDIR
    if (*got == 0) return true;
    offset += *got;
  }
  return true;
}

Status MakeDir(const std::string& dir_path, mode_t mode) {
  if (DirExists(dir_path)) return OkStatus();
  Status made = CurrentEnv().CreateDir(dir_path, mode);
  // Another thread may have made it in between.
  if (!made && made.error().code() == ErrorCode::kAlreadyExists && DirExists(dir_path)) {
    return OkStatus();
  }
  return made;
}

Status MakeRouteDir(const std::string& path, mode_t mode) { return MakeDir(DirName(path), mode); }

}  // namespace tolva::helper
