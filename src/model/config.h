// Config: the settings document, the backend's registry of workspaces and
// its server port.
//
// There is no long-lived copy: whoever needs the registry makes a fresh
// Config with NewConfig, which reads the document, and writes it back with
// Save or DeleteWorkspaceAndSave after changing it. A Config belongs to one
// thread; the document itself is shared and its load-change-save sequences
// must be serialised by the caller.
#ifndef TOLVA_MODEL_CONFIG_H_
#define TOLVA_MODEL_CONFIG_H_

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "helper/error.h"
#include "json/record.h"
#include "model/workspace.h"

namespace tolva::model {

// Serialises every load-change-save of the settings document, and its
// creation when it is missing, so that two registrations at the same moment
// both reach it. Taken through RegistryLock only. Lock order: before
// generate_access_token_mutex and fs_mutex.
extern std::mutex registry_mutex;

// Holds registry_mutex for its life, and lets NewConfig know that this
// thread holds it. Not movable.
class RegistryLock {
 public:
  RegistryLock();
  ~RegistryLock();
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;

  static bool HeldByThisThread();
};

struct WorkspaceInfo {
  // The workspace directory as it was registered.
  std::string path;
  std::string workspace_id;
  std::string name;

  static constexpr auto JsonFields() {
    return std::tuple(json::Field("path", &WorkspaceInfo::path),
                      json::Field("workspace_id", &WorkspaceInfo::workspace_id),
                      json::Field("name", &WorkspaceInfo::name));
  }
};

struct Config {
  // Where this record was loaded from and where Save writes; not stored.
  std::string config_file_path;
  // The port to listen on; 0 means not set.
  int64_t server_port = 0;
  // The registered workspaces in registration order; absent when none.
  std::optional<std::vector<WorkspaceInfo>> workspace_list;

  static constexpr auto JsonFields() {
    return std::tuple(json::Field("server_port", &Config::server_port),
                      json::Field("workspace_list", &Config::workspace_list));
  }

  // Sets config_file_path (even when the rest fails), reads the document and
  // decodes it. Fails with the read failure (kNotFound when the document does
  // not exist) or the decoding failure.
  [[nodiscard]] Status Load();

  // Writes the record to config_file_path.
  [[nodiscard]] Status Save() const;

  // Appends the workspace; fails with "このワークスペースはすでに登録されています
  // id[<id>]" when its id is registered. Does not save.
  [[nodiscard]] Status AddWorkspace(const Workspace& workspace);

  // Sets name and path of the first entry with the workspace's id, if any.
  // Does not save.
  void UpdateWorkspace(const Workspace& workspace);

  // Exact, case-sensitive comparisons.
  bool WorkspacePathExists(std::string_view path) const;
  bool WorkspaceIdExists(std::string_view workspace_id) const;

  // The registered list itself, possibly absent.
  const std::optional<std::vector<WorkspaceInfo>>& GetWorkspaces() const { return workspace_list; }

  // The path of the first entry with this id, or nullopt.
  std::optional<std::string> FindWorkspacePath(std::string_view workspace_id) const;

  // Removes every entry with this id (the list becomes absent when none
  // remains) and saves, also when no entry had the id.
  [[nodiscard]] Status DeleteWorkspaceAndSave(std::string_view workspace_id);
};

// Loads the settings document, creating it (and the directory that holds it)
// with port 0 and no workspaces when it does not exist; the creation holds
// registry_mutex (taking it unless this thread holds a RegistryLock). A
// document that exists but cannot be read or decoded is never written over:
// NewConfig then fails with a message that names the file and the reason.
[[nodiscard]] Result<Config> NewConfig();

}  // namespace tolva::model

#endif  // TOLVA_MODEL_CONFIG_H_
