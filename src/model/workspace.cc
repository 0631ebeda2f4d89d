#include "model/workspace.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "helper/file_name.h"
#include "helper/file_util.h"
#include "helper/path.h"
#include "helper/uuid.h"
#include "model/config.h"
#include "model/json_accessor.h"

namespace tolva::model {
namespace {

constexpr std::string_view kIconPrefix = "icon.";

Status WriteNewFile(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(Error::FromErrno("open " + path, errno));
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      return std::unexpected(Error::FromErrno("write " + path, saved));
    }
    content.remove_prefix(static_cast<size_t>(written));
  }
  ::close(fd);
  return OkStatus();
}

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
  if (helper::DirExists(path)) {
    return std::unexpected(Error::AlreadyExists("ワークスペースはすでに存在しています"));
  }
  id = helper::NewUuidV4();
  return Save();
}

bool Workspace::IsAlive() const { return helper::FileExists(workspaceJsonPath()); }

Result<std::vector<std::string>> Workspace::WorkspaceIconFilePaths() const {
  std::vector<std::string> names;
  // The path is opened as it is, so characters such as * ? [ in it are only
  // themselves.
  DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name.starts_with(kIconPrefix)) names.emplace_back(entry_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const std::string& icon_name : names) paths.push_back(helper::JoinPath(path, icon_name));
  return paths;
}

Status Workspace::UpdateWorkspaceIcon(std::string_view file_name, std::string_view content) const {
  const std::string extension = helper::SplitFileNameAndExt(file_name).second;
  if (Status removed = DeleteWorkspaceIcon(); !removed) return removed;
  return WriteNewFile(helper::JoinPath(path, std::string(kIconPrefix) + extension), content);
}

Status Workspace::DeleteWorkspaceIcon() const {
  Result<std::vector<std::string>> icons = WorkspaceIconFilePaths();
  if (!icons) return std::unexpected(icons.error());
  for (const std::string& icon : *icons) {
    // An icon may be a directory; an empty one goes like a file.
    if (::unlink(icon.c_str()) != 0 && !(errno == EISDIR && ::rmdir(icon.c_str()) == 0)) {
      return std::unexpected(Error::FromErrno("remove " + icon, errno));
    }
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
    return std::unexpected(Error::NotFound(std::string(kWorkspaceDoesNotExist)));
  }
  Workspace workspace{"", "", std::string(workspace_path)};
  if (Status loaded = workspace.Load(); !loaded) return std::unexpected(loaded.error());
  return workspace;
}

}  // namespace tolva::model
