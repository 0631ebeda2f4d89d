#include "model/image_lock.h"

#include <map>
#include <memory>
#include <string>

namespace tolva::model {
namespace {

// The image cache serialisation.
std::mutex image_cache_mutex;
thread_local bool this_thread_holds_cache = false;

struct WorkspaceImageLocks {
  // Guards `by_workspace`; held only to find or add an entry.
  std::mutex registry_guard;
  std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> by_workspace;
};

WorkspaceImageLocks& Locks() {
  // Never destroyed: a request still running at exit may hold an entry.
  static WorkspaceImageLocks* const locks = new WorkspaceImageLocks();
  return *locks;
}

}  // namespace

std::unique_lock<std::mutex> LockImages(std::string_view workspace_id) {
  WorkspaceImageLocks& locks = Locks();
  std::mutex* workspace_mutex;
  {
    std::lock_guard guard(locks.registry_guard);
    auto found = locks.by_workspace.find(workspace_id);
    if (found == locks.by_workspace.end()) {
      found = locks.by_workspace.emplace(std::string(workspace_id), std::make_unique<std::mutex>())
                  .first;
    }
    workspace_mutex = found->second.get();
  }
  return std::unique_lock(*workspace_mutex);
}

ImageCacheLock::ImageCacheLock() {
  image_cache_mutex.lock();
  this_thread_holds_cache = true;
}

ImageCacheLock::~ImageCacheLock() {
  this_thread_holds_cache = false;
  image_cache_mutex.unlock();
}

bool ImageCacheLock::HeldByThisThread() { return this_thread_holds_cache; }

}  // namespace tolva::model
