#include "helper/atomic_file.h"

#include <memory>
#include <optional>

#include "helper/env.h"
#include "helper/path.h"
#include "helper/secure_random.h"

namespace tolva::helper {
namespace {

Status WriteWhole(Env& env, const std::string& path, std::string_view data, mode_t create_mode) {
  Result<std::unique_ptr<WritableFile>> file = env.NewExclusiveFile(path, create_mode);
  if (!file) return std::unexpected(file.error());
  if (Status s = (*file)->Append(data); !s) return s;
  if (Status s = (*file)->Sync(); !s) return s;
  return (*file)->Close();
}

}  // namespace

Status WriteFileAtomically(const std::string& path, std::string_view data,
                           const AtomicWriteOptions& options) {
  Env& env = CurrentEnv();
  // The mode to set explicitly after creation, if any: a forced mode, or the
  // mode of the file being replaced.
  std::optional<mode_t> explicit_mode;
  if (options.force_mode) {
    explicit_mode = options.new_file_mode;
  } else if (Result<mode_t> old_mode = env.GetFileMode(path); old_mode) {
    explicit_mode = *old_mode;
  }

  const std::string dir = DirName(path);
  const std::string temp_path =
      JoinPath(dir, "." + std::string(BaseName(path)) + ".tmp-" + SecureRandomStr(6));
  Status written = WriteWhole(env, temp_path, data, options.new_file_mode);
  if (written && explicit_mode) written = env.SetFileMode(temp_path, *explicit_mode);
  if (written) written = env.RenameFile(temp_path, path);
  if (!written) {
    (void)env.RemoveFile(temp_path);  // it may not exist; nothing more to do
    return written;
  }
  // The new content is in place; flushing the directory entry only makes the
  // rename survive a power cut, so a failure here does not undo the save.
  (void)env.SyncDir(dir);
  return OkStatus();
}

}  // namespace tolva::helper
