#include "model/image_lock.h"

#include <map>
#include <memory>
#include <string>

namespace tolva::model {
namespace {

thread_local bool this_thread_holds_cache = false;

// The two locks of one workspace.
struct WorkspaceLocks {
  std::mutex images;
  std::mutex cache;
};

struct WorkspaceImageLocks {
  // Guards `by_workspace`; held only to find or add an entry.
  std::mutex registry_guard;
  std::map<std::string, std::unique_ptr<WorkspaceLocks>, std::less<>> by_workspace;
};

WorkspaceImageLocks& Locks() {
  // Never destroyed: a request still running at exit may hold an entry.
  static WorkspaceImageLocks* const locks = new WorkspaceImageLocks();
  return *locks;
}

// The workspace's locks, made on first use.
WorkspaceLocks& LocksOf(std::string_view workspace_id) {
  WorkspaceImageLocks& locks = Locks();
  std::lock_guard guard(locks.registry_guard);
  auto found = locks.by_workspace.find(workspace_id);
  if (found == locks.by_workspace.end()) {
    found =
        locks.by_workspace.emplace(std::string(workspace_id), std::make_unique<WorkspaceLocks>())
            .first;
  }
  return *found->second;
}

}  // namespace

std::unique_lock<std::mutex> LockImages(std::string_view workspace_id) {
  return std::unique_lock(LocksOf(workspace_id).images);
}

ImageCacheLock::ImageCacheLock(std::string_view workspace_id) : lock_(LocksOf(workspace_id).cache) {
  this_thread_holds_cache = true;
}

ImageCacheLock::~ImageCacheLock() { this_thread_holds_cache = false; }

bool ImageCacheLock::HeldByThisThread() { return this_thread_holds_cache; }

}  // namespace tolva::model
