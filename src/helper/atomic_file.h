// Whole-file replacement that never leaves a half-written file behind.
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

// Replaces the file at `path` by `data`: a temporary file in the same
// directory is written whole, flushed to the disk and then renamed over the
// old one. A crash or failure at any point leaves either the old or the new
// content at `path`; on failure the temporary file is removed. Uses
// CurrentEnv(). Thread-safe for distinct paths.
[[nodiscard]] Status WriteFileAtomically(const std::string& path, std::string_view data,
                                         const AtomicWriteOptions& options = {});

}  // namespace tolva::helper

#endif  // TOLVA_HELPER_ATOMIC_FILE_H_
