// The locks of the image library.
//
// Lock order (docs/decisions.md): a workspace's image lock, then the image
// cache serialisation, then fs_mutex. Neither is taken while a document lock
// (model/document_lock.h), registry_mutex or generate_access_token_mutex is
// held.
#ifndef TOLVA_MODEL_IMAGE_LOCK_H_
#define TOLVA_MODEL_IMAGE_LOCK_H_

#include <mutex>
#include <string_view>

namespace tolva::model {

// Serialises the changes of one workspace's image documents: held over each
// load-change-save of an image record (and over a cache rebuild from disk),
// so that two changes of one image both reach it. One mutex per workspace id,
// kept for the process's life: the number of workspaces is small, and the
// mutexes live outside the cache registry that ResetImageCache replaces.
[[nodiscard]] std::unique_lock<std::mutex> LockImages(std::string_view workspace_id);

// Holds the image cache serialisation for its life: every use of the cache
// registry, of a cache and of a cached record happens under it. It is held
// over in-memory work (and over a rebuild, which reads the disk), never over
// a document write. Not movable; not to be nested.
class ImageCacheLock {
 public:
  ImageCacheLock();
  ~ImageCacheLock();
  ImageCacheLock(const ImageCacheLock&) = delete;
  ImageCacheLock& operator=(const ImageCacheLock&) = delete;

  // True when this thread holds it (for REQUIRES checks).
  static bool HeldByThisThread();
};

}  // namespace tolva::model

#endif  // TOLVA_MODEL_IMAGE_LOCK_H_
