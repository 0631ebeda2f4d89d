// Whole-file replacement that never leaves a half-written file behind.
//
// A replacement has two stages, so that a caller can do the slow one (writing
// and flushing the new content) before it takes a lock, and hold the lock
// only for the quick one (the rename that puts the content in place).
#ifndef TOLVA_HELPER_ATOMIC_FILE_H_
#define TOLVA_HELPER_ATOMIC_FILE_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "helper/error.h"

namespace tolva::helper {

struct AtomicWriteOptions {
  // Permission bits of a file that did not exist before (the umask applies).
  mode_t new_file_mode = 0666;
  // When set, the file gets exactly `new_file_mode` whatever it had before;
  // otherwise a replaced file keeps the bits it had.
  bool force_mode = false;
};

// New content for one file, written whole to a temporary file in the same
// directory and flushed to the disk, but not yet in place. The temporary file
// is removed when the object goes without Commit having succeeded. Not
// thread-safe; move-only.
class PendingReplacement {
 public:
  PendingReplacement(PendingReplacement&& other) noexcept;
  PendingReplacement& operator=(PendingReplacement&&) = delete;
  ~PendingReplacement();

  // Renames the temporary file over the target: afterwards the target holds
  // the new content. On failure the target is left as it was.
  [[nodiscard]] Status Commit();

  // Flushes the directory entry of a committed replacement, so that the
  // rename survives a power cut. A failure is not reported: the content is
  // in place either way.
  void SyncDirectory();

 private:
  friend Result<PendingReplacement> PrepareReplacement(const std::string&, std::string_view,
                                                       const AtomicWriteOptions&);
  PendingReplacement(std::string path, std::string temp_path)
      : path_(std::move(path)), temp_path_(std::move(temp_path)) {}

  std::string path_;
  // Empty once committed or moved from.
  std::string temp_path_;
};

// Writes `data` to a new temporary file beside `path` (".<name>.tmp-<pid>-<n>",
// made with O_EXCL, so no random text is needed), flushes it and gives it the
// target's permission bits. Uses CurrentEnv(). Thread-safe.
[[nodiscard]] Result<PendingReplacement> PrepareReplacement(const std::string& path,
                                                            std::string_view data,
                                                            const AtomicWriteOptions& options = {});

// Replaces the file at `path` by `data`: PrepareReplacement, Commit and
// SyncDirectory in one. A crash or failure at any point leaves either the
// old or the new content at `path`; on failure the temporary file is
// removed. Thread-safe for distinct paths.
[[nodiscard]] Status WriteFileAtomically(const std::string& path, std::string_view data,
                                         const AtomicWriteOptions& options = {});

}  // namespace tolva::helper

#endif  // TOLVA_HELPER_ATOMIC_FILE_H_
