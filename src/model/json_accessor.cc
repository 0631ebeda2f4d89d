/*
 * Implements FileSystem's reads and its atomic write, holding fs_mutex only around each read and
 * around the commit of a prepared replacement.
 */
#include "model/json_accessor.h"

#include "helper/atomic_file.h"
#include "helper/env.h"
#include "helper/file_util.h"

namespace tolva::model {

helper::FairMutex fs_mutex;

Result<std::string> FileSystem::ReadJson(const std::string& path) const {
  std::lock_guard lock(fs_mutex);
  return helper::CurrentEnv().ReadFile(path, kMaxDocumentSize);
}

Status FileSystem::ReadJsonInto(const std::string& path, std::string& content) const {
  std::lock_guard lock(fs_mutex);
  return helper::CurrentEnv().ReadFileInto(path, kMaxDocumentSize, content);
}

Status FileSystem::WriteDocument(const std::string& path, const std::string& text,
                                 const SaveOptions& options) {
  // The directory must exist before the replacement is prepared beside the path.
  if (Status made = helper::MakeRouteDir(path, options.dir_mode); !made) return made;
  helper::AtomicWriteOptions write_options;
  if (options.owner_only) {
    write_options.new_file_mode = 0600;
    write_options.force_mode = true;
  }
  Result<helper::PendingReplacement> pending =
      helper::PrepareReplacement(path, text, write_options);
  if (!pending) return std::unexpected(pending.error());
  {
    std::lock_guard lock(fs_mutex);
    // Only the commit is under the lock; preparing already wrote the content.
    if (Status committed = pending->Commit(); !committed) return committed;
  }
  // Runs after the lock is released, so readers of other documents do not wait for this sync.
  pending->SyncDirectory();
  return OkStatus();
}

}  // namespace tolva::model
