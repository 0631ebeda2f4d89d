#include "model/workspace.h"

#include <memory>

#include "helper/atomic_file.h"
#include "helper/env.h"
#include "helper/file_name.h"
#include "helper/file_util.h"
#include "helper/path.h"
#include "helper/uuid.h"
#include "model/config.h"
#include "model/json_accessor.h"

namespace tolva::model {
namespace {

constexpr std::string_view kIconPrefix = "icon.";

}  // namespace

std::string Workspace::workspaceJsonPath() const {
  return helper::JoinPath(path, "workspace.json");
}

Status Workspace::Load() {
  Result<std::string> bytes = FileSystem().ReadJson(workspaceJsonPath());
  if (!bytes) return std::unexpected(bytes.error());
  return json::DecodeJson(*bytes, *this);
}

Status Workspace::Save() const { return FileSystem().SaveJson(workspaceJsonPath(), *this); }

Status Workspace::CreateWorkspaceDirAndSave() {
  // Looked for where the document will be written: at the path cleaned, as
  // every path joined from it is. The kernel resolves the path as given, and
  // takes "w/missing/.." for missing while the document would land in "w",
  // over an existing workspace's. (An empty path names no directory.)
  if (helper::DirExists(path.empty() ? path : helper::CleanPath(path))) {
    return std::unexpected(Error::AlreadyExists("ワークスペースはすでに存在しています"));
  }
  Result<std::string> new_id = helper::NewUuidV4OrError();
  if (!new_id) return std::unexpected(new_id.error());
  id = std::move(*new_id);
  return Save();
}

bool Workspace::IsAlive() const {
  return helper::FileExists(workspaceJsonPath(), kMaxDocumentSize);
}

Result<std::vector<std::string>> Workspace::WorkspaceIconFilePaths() const {
  std::vector<std::string> paths;
  Result<std::vector<std::string>> names = helper::CurrentEnv().ListDir(path.empty() ? "." : path);
  // A directory that can't be read has no icon.
  if (!names) return paths;
  for (const std::string& entry_name : *names) {  // in byte order
    if (entry_name.starts_with(kIconPrefix)) paths.push_back(helper::JoinPath(path, entry_name));
  }
  return paths;
}

Status Workspace::UpdateWorkspaceIcon(std::string_view file_name, std::string_view content) const {
  const std::string extension = helper::SplitFileNameAndExt(file_name).second;
  // The new icon is written whole beside the old ones (under a temporary
  // name that is no icon's) before any of them goes: a write that fails,
  // on a full disk say, leaves the icon as it was. The rename that puts it
  // in place needs no room.
  Result<helper::PendingReplacement> icon =
      helper::PrepareReplacement(helper::JoinPath(path, std::string(kIconPrefix) + extension),
                                 content);
  if (!icon) return std::unexpected(icon.error());
  if (Status removed = DeleteWorkspaceIcon(); !removed) return removed;
  if (Status placed = icon->Commit(); !placed) return placed;
  icon->SyncDirectory();
  return OkStatus();
}

Status Workspace::DeleteWorkspaceIcon() const {
  Result<std::vector<std::string>> icons = WorkspaceIconFilePaths();
  if (!icons) return std::unexpected(icons.error());
  for (const std::string& icon : *icons) {
    // An icon may be a directory; an empty one goes like a file.
    if (Status removed = helper::CurrentEnv().RemoveFile(icon); !removed) return removed;
  }
  return OkStatus();
}

Result<Workspace> FindWorkspaceById(std::string_view workspace_id) {
  Result<Config> config = NewConfig();
  if (!config) return std::unexpected(config.error());
  std::optional<std::string> path = config->FindWorkspacePath(workspace_id);
  if (!path) {
    return std::unexpected(
        Error::NotFound("workspaceが見つかりませんでした[" + std::string(workspace_id) + "]"));
  }
  Workspace workspace{std::string(workspace_id), "", std::move(*path)};
  Workspace loaded = workspace;
  // A workspace whose document cannot be read is still found, with the id
  // searched for and no name; IsAlive tells the difference.
  if (loaded.Load()) return loaded;
  return workspace;
}

Result<Workspace> FindWorkspaceByPath(std::string_view workspace_path) {
  if (!helper::DirExists(std::string(workspace_path))) {
    return std::unexpected(
        Error::NotFound(std::string(kWorkspaceDoesNotExist)).WithKind(kNotAWorkspaceDir));
  }
  Workspace workspace{"", "", std::string(workspace_path)};
  if (Status loaded = workspace.Load(); !loaded) return std::unexpected(loaded.error());
  return workspace;
}

}  // namespace tolva::model
