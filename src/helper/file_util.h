// Small file-system checks and directory creation used by the model, through
// CurrentEnv(). Thread-safe: each call is independent.
#ifndef TOLVA_HELPER_FILE_UTIL_H_
#define TOLVA_HELPER_FILE_UTIL_H_

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "helper/error.h"

namespace tolva::helper {

// True only if the path exists and is a directory; every problem reads as
// false.
bool DirExists(const std::string& dir_path);

// True if the file can be read: a directory, an unreadable file and a
// missing path are all false; an empty readable file is true. The content is
// read in pieces and not kept, and reading stops after `read_limit` bytes (a
// larger file counts as readable: its reader refuses it by its own limit).
bool FileExists(const std::string& path, uint64_t read_limit);

// Creates the single directory `dir_path` unless it exists already; missing
// parents are not created. `mode` is 0777 unless the caller keeps the
// directory private.
[[nodiscard]] Status MakeDir(const std::string& dir_path, mode_t mode = 0777);

// MakeDir of the directory that is to hold the file `path`.
[[nodiscard]] Status MakeRouteDir(const std::string& path, mode_t mode = 0777);

}  // namespace tolva::helper

#endif  // TOLVA_HELPER_FILE_UTIL_H_
