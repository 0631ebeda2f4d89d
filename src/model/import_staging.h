// Import staging: an import builds the whole image directory (picture,
// thumbnail, document) in a staging directory beside the image directories,
// named "<id>.importing", which the image cache ignores (it reads only
// entries ending in ".image"), and renames it into place as its last step.
// A failed import removes its staging directory, so nothing of it remains;
// one left by a crash is a remnant, removed before the workspace's cache is
// built and at start-up. The staging directories of imports still running
// in this process are never removed. Thread-safe.
#ifndef TOLVA_MODEL_IMPORT_STAGING_H_
#define TOLVA_MODEL_IMPORT_STAGING_H_

#include <string>
#include <string_view>

#include "helper/error.h"

namespace tolva::model {

inline constexpr std::string_view kStagingDirSuffix = ".importing";

// Marks the staging directory `path` as one a running import fills, from
// before it is created until it was renamed or removed. Not copyable.
class LiveStagingDir {
 public:
  explicit LiveStagingDir(std::string path);
  ~LiveStagingDir();
  LiveStagingDir(const LiveStagingDir&) = delete;
  LiveStagingDir& operator=(const LiveStagingDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// True when `entry`, a name in an images directory, is a staging directory.
bool IsStagingEntry(std::string_view entry);

// Removes the staging directory `entry` of `images_dir` unless a running
// import of this process owns it; one that vanished meanwhile (its import
// finished) is no failure. Writes a console line for each removal.
void RemoveStagingRemnant(const std::string& images_dir, std::string_view entry);

// The images directory of the workspace directory `workspace_path`.
std::string ImagesDirOf(std::string_view workspace_path);

// Removes every staging remnant of the images directory of a workspace.
// A missing images directory has none.
void RemoveImportRemnants(const std::string& images_dir);

}  // namespace tolva::model

#endif  // TOLVA_MODEL_IMPORT_STAGING_H_
