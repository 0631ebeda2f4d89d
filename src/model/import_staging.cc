/*
 * Tracks, in one process-wide set, the staging paths of the imports running now, and removes
 * leftover staging directories from an images directory while skipping those paths. LiveStagingDir
 * adds its path when built and drops it when destroyed. RemoveImportRemnants lists the directory,
 * keeps the entries with the staging suffix and passes each to RemoveStagingRemnant, which checks
 * the set before removing the tree.
 */
#include "model/import_staging.h"

#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "helper/console.h"
#include "helper/env.h"
#include "helper/path.h"

namespace tolva::model {
namespace {

// The staging directories of the imports running in this process. Guards
// its set only; a leaf lock, taken under any other and holding none.
struct LiveSet {
  std::mutex guard;
  std::set<std::string, std::less<>> paths;
};

LiveSet& Live() {
  // Never destroyed: an import may still run at exit.
  static LiveSet* const live = new LiveSet();
  return *live;
}

bool IsLive(const std::string& path) {
  LiveSet& live = Live();
  std::lock_guard guard(live.guard);
  return live.paths.contains(path);
}

}  // namespace

LiveStagingDir::LiveStagingDir(std::string path) : path_(std::move(path)) {
  LiveSet& live = Live();
  std::lock_guard guard(live.guard);
  live.paths.insert(path_);
}

LiveStagingDir::~LiveStagingDir() {
  LiveSet& live = Live();
  std::lock_guard guard(live.guard);
  live.paths.erase(path_);
}

std::string ImagesDirOf(std::string_view workspace_path) {
  return helper::JoinPath(workspace_path, "images");
}

// Only the suffix is checked, so both "a1.importing" and an entry named just ".importing" count as
// staging entries.
bool IsStagingEntry(std::string_view entry) { return entry.ends_with(kStagingDirSuffix); }

void RemoveStagingRemnant(const std::string& images_dir, std::string_view entry) {
  const std::string path = helper::JoinPath(images_dir, entry);
  // The set compares path texts, not files, so an import is skipped only when it registered
  // exactly this joined path.
  if (IsLive(path)) return;
  Status removed = helper::CurrentEnv().RemoveTree(path);
  // A removal and any failure other than not-found each write one line; not-found writes nothing.
  if (removed) {
    helper::WriteDiagnostic("removed the remnant of an unfinished import: " + path);
  } else if (!removed.error().IsNotFound()) {
    helper::WriteDiagnostic("could not remove the remnant of an unfinished import: " +
                            removed.error().message());
  }
}

void RemoveImportRemnants(const std::string& images_dir) {
  Result<std::vector<std::string>> entries = helper::CurrentEnv().ListDir(images_dir);
  // A listing failure, a missing directory among them, ends the sweep with nothing removed and
  // nothing written.
  if (!entries) return;
  for (const std::string& entry : *entries) {
    if (IsStagingEntry(entry)) RemoveStagingRemnant(images_dir, entry);
  }
}

}  // namespace tolva::model
