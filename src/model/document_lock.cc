#include "model/document_lock.h"

#include <memory>
#include <unordered_map>

namespace tolva::model {
namespace {

struct DocumentLocks {
  // Guards `by_path`; held only to find or add an entry, never while waiting
  // for a document's own mutex.
  std::mutex registry_guard;
  // The mutexes are held by pointer so that one stays where it is while the
  // map grows.
  std::unordered_map<std::string, std::unique_ptr<std::mutex>> by_path;
};

DocumentLocks& Locks() {
  // Never destroyed: a request still running at exit may hold an entry.
  static DocumentLocks* const locks = new DocumentLocks();
  return *locks;
}

}  // namespace

std::unique_lock<std::mutex> LockDocument(const std::string& document_path) {
  DocumentLocks& locks = Locks();
  std::mutex* document_mutex;
  {
    std::lock_guard guard(locks.registry_guard);
    std::unique_ptr<std::mutex>& entry = locks.by_path[document_path];
    if (!entry) entry = std::make_unique<std::mutex>();
    document_mutex = entry.get();
  }
  return std::unique_lock<std::mutex>(*document_mutex);
}

}  // namespace tolva::model
