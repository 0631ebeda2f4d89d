// The locks of the image library.
//
// Lock order (docs/decisions.md): a workspace's image lock, then that
// workspace's image cache serialisation, then fs_mutex. Neither is taken
// while a document lock (model/document_lock.h), registry_mutex or
// generate_access_token_mutex is held, and a thread holds the locks of one
// workspace at a time.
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

// Holds one workspace's image cache serialisation for its life: every use of
// that workspace's cache and of its cached records happens under it (the
// registry of caches has a guard of its own). It is held over in-memory work
// and over a rebuild of that workspace's cache, which reads the disk, never
// over a document write; a rebuild holds up no other workspace. Not
// movable; not to be nested.
class ImageCacheLock {
 public:
  explicit ImageCacheLock(std::string_view workspace_id);
  ~ImageCacheLock();
  ImageCacheLock(const ImageCacheLock&) = delete;
  ImageCacheLock& operator=(const ImageCacheLock&) = delete;

  // True when this thread holds one (for REQUIRES checks).
  static bool HeldByThisThread();

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace tolva::model

#endif  // TOLVA_MODEL_IMAGE_LOCK_H_
