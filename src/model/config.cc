/*
 * Reads and writes the settings document and serialises its changes. RegistryLock holds
 * registry_mutex and sets a thread-local mark, which NewConfig checks before taking the mutex
 * itself, so a caller already inside a registration does not lock it twice. NewConfig loads first
 * without the lock; only when the document is missing does it lock, load again and create it.
 */
#include "model/config.h"

#include "helper/optional_list.h"
#include "model/document_paths.h"
#include "model/json_accessor.h"

namespace tolva::model {

std::mutex registry_mutex;

namespace {

// std::mutex is not recursive, so NewConfig reads this mark instead of locking again on a thread
// that already holds registry_mutex.
thread_local bool this_thread_holds_registry = false;

// Loads `config`; a missing document is fine (kNotFound is given back as
// is), any other failure is made to name the file.
Status LoadExisting(Config& config) {
  Status loaded = config.Load();
  // An empty config_file_path means ConfigFilePath failed before any file was named, so that
  // failure is given back unchanged; kNotFound also passes through, for NewConfig to create the
  // document.
  if (loaded || config.config_file_path.empty() || loaded.error().IsNotFound()) return loaded;
  return std::unexpected(Error::Corruption("settings document " + config.config_file_path +
                                           " cannot be used: " + loaded.error().message()));
}

}  // namespace

RegistryLock::RegistryLock() {
  registry_mutex.lock();
  this_thread_holds_registry = true;
}

RegistryLock::~RegistryLock() {
  this_thread_holds_registry = false;
  registry_mutex.unlock();
}

bool RegistryLock::HeldByThisThread() { return this_thread_holds_registry; }

Status Config::Load() {
  Result<std::string> path = ConfigFilePath();
  if (!path) return std::unexpected(path.error());
  config_file_path = *path;
  Result<std::string> bytes = FileSystem().ReadJson(config_file_path);
  if (!bytes) return std::unexpected(bytes.error());
  return json::DecodeJson(*bytes, *this);
}

Status Config::Save() const {
  if (config_file_path.empty()) {
    return std::unexpected(Error::Internal("settings document: no location"));
  }
  return FileSystem().SaveJson(config_file_path, *this, SaveOptions{.dir_mode = kPrivateDirMode});
}

Status Config::AddWorkspace(const Workspace& workspace) {
  // The check goes through FindWorkspacePath, an exact comparison of ids; the path is not checked
  // here.
  if (WorkspaceIdExists(workspace.id)) {
    return std::unexpected(Error::AlreadyExists("このワークスペースはすでに登録されています id[" +
                                                workspace.id + "]"));
  }
  // An absent list becomes present on the first registration.
  if (!workspace_list) workspace_list.emplace();
  workspace_list->push_back({workspace.path, workspace.id, workspace.name});
  return OkStatus();
}

void Config::UpdateWorkspace(const Workspace& workspace) {
  if (!workspace_list) return;
  for (WorkspaceInfo& info : *workspace_list) {
    if (info.workspace_id == workspace.id) {
      info.name = workspace.name;
      info.path = workspace.path;
      return;
    }
  }
}

bool Config::WorkspacePathExists(std::string_view path) const {
  if (!workspace_list) return false;
  for (const WorkspaceInfo& info : *workspace_list) {
    if (info.path == path) return true;
  }
  return false;
}

bool Config::WorkspaceIdExists(std::string_view workspace_id) const {
  return FindWorkspacePath(workspace_id).has_value();
}

std::optional<std::string> Config::FindWorkspacePath(std::string_view workspace_id) const {
  if (!workspace_list) return std::nullopt;
  for (const WorkspaceInfo& info : *workspace_list) {
    if (info.workspace_id == workspace_id) return info.path;
  }
  return std::nullopt;
}

Status Config::DeleteWorkspaceAndSave(std::string_view workspace_id) {
  helper::RemoveAllLeavingAbsentWhenEmpty(
      workspace_list, [&](const WorkspaceInfo& info) { return info.workspace_id == workspace_id; });
  // A failed save leaves the entries already removed from this in-memory record.
  return Save();
}

Result<Config> NewConfig() {
  Config config;
  Status loaded = LoadExisting(config);
  if (loaded) return config;
  if (!loaded.error().IsNotFound()) return std::unexpected(loaded.error());
  // Created under the registry serialisation, so that this write cannot
  // overwrite a registration saved meanwhile.
  std::optional<RegistryLock> lock;
  if (!RegistryLock::HeldByThisThread()) lock.emplace();
  // The document is loaded again under the lock: another thread may have created it, with
  // registrations, since the first load, and writing the defaults over it would lose them.
  config = Config();
  loaded = LoadExisting(config);
  if (loaded) return config;
  // An empty path here means the home directory could not be determined, so there is nowhere to
  // create the document.
  if (!loaded.error().IsNotFound() || config.config_file_path.empty()) {
    return std::unexpected(loaded.error());
  }
  // A missing document is created with what Load left: port 0, no list.
  if (Status saved = config.Save(); !saved) return std::unexpected(saved.error());
  return config;
}

}  // namespace tolva::model
