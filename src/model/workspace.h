// Workspace: a registered directory that holds one image library, and its
// record workspace.json inside it ({"workspace_id", "name"}).
//
// A Workspace value is made afresh for the request that needs it by
// FindWorkspaceById or FindWorkspaceByPath; it belongs to that request.
#ifndef TOLVA_MODEL_WORKSPACE_H_
#define TOLVA_MODEL_WORKSPACE_H_

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "helper/error.h"
#include "json/record.h"

namespace tolva::model {

// The failure text of FindWorkspaceByPath for a path that is not a
// directory, and its kind.
inline constexpr std::string_view kWorkspaceDoesNotExist = "The workspace doesn't exist.";
inline constexpr ErrorKind kNotAWorkspaceDir{"the workspace path is not a directory"};

struct Workspace {
  // A version-4 UUID in its 36-character lower-case form.
  std::string id;
  // The display name.
  std::string name;
  // The workspace directory exactly as the client gave it; not stored.
  std::string path;

  static constexpr auto JsonFields() {
    return std::tuple(json::Field("Id", "workspace_id", &Workspace::id),
                      json::Field("Name", "name", &Workspace::name));
  }

  // path joined with "workspace.json".
  std::string workspaceJsonPath() const;

  // Reads workspace.json into this record: present keys replace members.
  [[nodiscard]] Status Load();
  // Writes workspace.json, creating the workspace directory (one level) when
  // it is missing.
  [[nodiscard]] Status Save() const;

  // Makes the new directory `path` with its workspace.json and gives the
  // record a new id. Never adopts an existing directory: fails with
  // "ワークスペースはすでに存在しています" when `path` is one.
  [[nodiscard]] Status CreateWorkspaceDirAndSave();

  // True when workspace.json can be read in full (its content is not
  // decoded).
  bool IsAlive() const;

  // The icon files: entries directly in the directory named "icon." plus
  // any text without a separator, case-sensitive, directories included;
  // their paths sorted by name in byte order. Empty when the directory
  // cannot be read.
  [[nodiscard]] Result<std::vector<std::string>> WorkspaceIconFilePaths() const;

  // Replaces every icon file by "icon." + the extension of `file_name`,
  // holding `content` byte for byte. The new icon is written and flushed
  // before the old ones are removed, so a failed write leaves them all.
  [[nodiscard]] Status UpdateWorkspaceIcon(std::string_view file_name,
                                           std::string_view content) const;

  // Removes every icon file; stops at the first removal that fails.
  [[nodiscard]] Status DeleteWorkspaceIcon() const;

  // Rebuilds this workspace's image cache from disk (refleshImageCache,
  // model/image_cache.h) under the image cache serialisation.
  [[nodiscard]] Status RefleshCache() const;
};

// The registered workspace with this id. Found, with the id searched for and
// an empty name, also when its workspace.json cannot be read or decoded;
// fails with "workspaceが見つかりませんでした[<id>]" when the id is not registered.
[[nodiscard]] Result<Workspace> FindWorkspaceById(std::string_view workspace_id);

// The workspace whose directory is `workspace_path`, registered or not.
// Fails with kWorkspaceDoesNotExist (kind kNotAWorkspaceDir) when the path is
// not a directory, and
// with the read or decoding failure of its workspace.json.
[[nodiscard]] Result<Workspace> FindWorkspaceByPath(std::string_view workspace_path);

}  // namespace tolva::model

#endif  // TOLVA_MODEL_WORKSPACE_H_
