#include "model/json_accessor.h"

#include "helper/atomic_file.h"
#include "helper/env.h"
#include "helper/file_util.h"

namespace tolva::model {

std::mutex fs_mutex;

Result<std::string> FileSystem::ReadJson(const std::string& path) const {
  std::lock_guard lock(fs_mutex);
  return helper::CurrentEnv().ReadFile(path, kMaxDocumentSize);
}

Status FileSystem::WriteDocumentLocked(const std::string& path, const std::string& text,
                                       const SaveOptions& options) {
  if (Status made = helper::MakeRouteDir(path, options.dir_mode); !made) return made;
  helper::AtomicWriteOptions write_options;
  if (options.owner_only) {
    write_options.new_file_mode = 0600;
    write_options.force_mode = true;
  }
  return helper::WriteFileAtomically(path, text, write_options);
}

}  // namespace tolva::model
