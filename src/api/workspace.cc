/*
 * Serves the workspace endpoints. It lists, extends, renames and shrinks the registry of known
 * workspaces (model::Config), issues an access token on login, and serves, replaces or rebuilds
 * the logged-in workspace's icon and image cache. Each handler that has a JSON body binds it first
 * and returns a failed bind as it is. Handlers that change the registry take a model::RegistryLock
 * before loading the config and hold it until they return, so the load, change and save all run
 * under that one lock. Expected refusals are 400 answers with fixed texts or the model's own
 * message; other model failures become internal errors.
 */
#include "api/workspace.h"

#include <string>
#include <tuple>
#include <vector>

#include "api/logged_in.h"
#include "http/binder.h"
#include "http/context.h"
#include "http/multipart.h"
#include "model/access_token.h"
#include "model/config.h"
#include "model/image_cache.h"
#include "model/workspace.h"

namespace tolva::api {
namespace {

using http::Context;
using http::HandlerResult;
using json::Field;

struct CreateRequest {
  std::string name;
  std::string path;
  static constexpr auto JsonFields() {
    return std::tuple(Field("Name", "name", &CreateRequest::name),
                      Field("Path", "path", &CreateRequest::path));
  }
};

// Path of a directory that already holds a workspace, to be entered into the registry.
struct AddRequest {
  std::string workspace_path;
  static constexpr auto JsonFields() {
    return std::tuple(Field("WorkspacePath", "workspace_path", &AddRequest::workspace_path));
  }
};

struct LoginRequest {
  std::string workspace_id;
  static constexpr auto JsonFields() {
    return std::tuple(Field("Workspace_id", "workspace_id", &LoginRequest::workspace_id));
  }
};

struct RenameRequest {
  std::string name;
  static constexpr auto JsonFields() {
    return std::tuple(Field("Name", "name", &RenameRequest::name));
  }
};

struct RemoveRequest {
  std::string access_token;
  static constexpr auto JsonFields() {
    return std::tuple(Field("AccessToken", "access_token", &RemoveRequest::access_token));
  }
};

struct WorkspaceIdAnswer {
  std::string workspace_id;
  static constexpr auto JsonFields() {
    return std::tuple(Field("WorkspaceId", "workspace_id", &WorkspaceIdAnswer::workspace_id));
  }
};

struct TokenAnswer {
  std::string access_token;
  static constexpr auto JsonFields() {
    return std::tuple(Field("AccessToken", "access_token", &TokenAnswer::access_token));
  }
};

// One entry of the listing; `available` comes from the workspace's IsAlive.
struct resWorkspace {
  std::string workspace_id;
  std::string name;
  bool available = false;
  static constexpr auto JsonFields() {
    return std::tuple(Field("Workspace_id", "workspace_id", &resWorkspace::workspace_id),
                      Field("Name", "name", &resWorkspace::name),
                      Field("Available", "available", &resWorkspace::available));
  }
};

}  // namespace

http::Handler GetWorkspaces() {
  return [](Context& context) -> HandlerResult {
    // Reads the registry without RegistryLock; if any listed workspace cannot be looked up by id,
    // the whole answer is a 500 rather than that entry being dropped.
    Result<model::Config> config = model::NewConfig();
    if (!config) return http::InternalError(config.error());
    std::vector<resWorkspace> entries;
    if (const auto& list = config->GetWorkspaces()) {
      for (const model::WorkspaceInfo& info : *list) {
        Result<model::Workspace> workspace = model::FindWorkspaceById(info.workspace_id);
        if (!workspace) return http::InternalError(workspace.error());
        entries.push_back({info.workspace_id, info.name, workspace->IsAlive()});
      }
    }
    return context.JSON(200, entries);  // [] when none, never null
  };
}

http::Handler PostWorkspaces() {
  return [](Context& context) -> HandlerResult {
    CreateRequest request;
    if (HandlerResult bound = http::Bind(context, request); !bound) return bound;
    // The id starts empty; the answer sends whatever id the workspace holds after it has been
    // created and registered.
    model::Workspace workspace{"", request.name, request.path};
    const model::RegistryLock lock;
    Result<model::Config> config = model::NewConfig();
    if (!config) return http::InternalError(config.error());
    // The registry is checked before the disk, so a path that is both registered and present gets
    // the registry refusal; creating the directory is the step that refuses a path already on
    // disk.
    if (config->WorkspacePathExists(workspace.path)) {
      return context.ErrorAnswer(400, "configに既に存在しています");
    }
    if (!workspace.CreateWorkspaceDirAndSave()) {
      return context.ErrorAnswer(400, "ディスクに既に存在しています");
    }
    if (Status added = config->AddWorkspace(workspace); !added) {
      return http::InternalError(added.error());
    }
    if (Status saved = config->Save(); !saved) return http::InternalError(saved.error());
    return context.JSON(201, WorkspaceIdAnswer{workspace.id});
  };
}

http::Handler PostWorkspacesAdd() {
  return [](Context& context) -> HandlerResult {
    AddRequest request;
    if (HandlerResult bound = http::Bind(context, request); !bound) return bound;
    const model::RegistryLock lock;
    Result<model::Config> config = model::NewConfig();
    if (!config) return http::InternalError(config.error());
    // The workspace is read from the directory at the given path, so its id comes from there; a
    // directory that is not a workspace is the only lookup failure answered with 400.
    Result<model::Workspace> workspace = model::FindWorkspaceByPath(request.workspace_path);
    if (!workspace) {
      if (workspace.error().Is(model::kNotAWorkspaceDir)) {
        return context.ErrorAnswer(400, workspace.error().message());
      }
      return http::InternalError(workspace.error());
    }
    // Unlike creation, a refused registration here is a 400 carrying the model's message.
    if (Status added = config->AddWorkspace(*workspace); !added) {
      return context.ErrorAnswer(400, added.error().message());
    }
    if (Status saved = config->Save(); !saved) return http::InternalError(saved.error());
    return context.JSON(201, WorkspaceIdAnswer{workspace->id});
  };
}

http::Handler PostWorkspacesLogin() {
  return [](Context& context) -> HandlerResult {
    LoginRequest request;
    if (HandlerResult bound = http::Bind(context, request); !bound) return bound;
    Result<model::Config> config = model::NewConfig();
    if (!config) return http::InternalError(config.error());
    // No lock is taken because the registry is only read, and an unregistered id is refused before
    // any token is generated.
    if (!config->WorkspaceIdExists(request.workspace_id)) {
      return context.ErrorAnswer(400, "ワークスペースIDが登録されていません");
    }
    Result<std::string> token = model::GenerateAccessToken(request.workspace_id);
    if (!token) return http::InternalError(token.error());
    return context.JSON(200, TokenAnswer{*token});
  };
}

http::Handler PatchWorkspaces() {
  return [](Context& context) -> HandlerResult {
    RenameRequest request;
    if (HandlerResult bound = http::Bind(context, request); !bound) return bound;
    // The id comes from the credentials; the body carries only the new name.
    const std::string workspace_id = LoggedInId(context);
    const model::RegistryLock lock;
    Result<model::Config> config = model::NewConfig();
    if (!config) return http::InternalError(config.error());
    const std::optional<std::string> path = config->FindWorkspacePath(workspace_id);
    if (!path) return context.ErrorAnswer(400, "ワークスペースがありません");
    // The workspace is reloaded from the path the registry holds for this id.
    Result<model::Workspace> workspace = model::FindWorkspaceByPath(*path);
    if (!workspace) return http::InternalError(workspace.error());
    workspace->name = request.name;
    // The workspace's own document is saved before the registry entry is updated, so a failed
    // registry save leaves the new name on disk only.
    if (Status saved = workspace->Save(); !saved) return http::InternalError(saved.error());
    config->UpdateWorkspace(*workspace);
    if (Status saved = config->Save(); !saved) return http::InternalError(saved.error());
    return context.NoContent(204);
  };
}

http::Handler DeleteWorkspaces() {
  return [](Context& context) -> HandlerResult {
    RemoveRequest request;  // its token is not used: the credentials decide
    if (HandlerResult bound = http::Bind(context, request); !bound) return bound;
    const std::string workspace_id = LoggedInId(context);
    const model::RegistryLock lock;
    Result<model::Config> config = model::NewConfig();
    if (!config) return http::InternalError(config.error());
    // Deletion and saving are one call that only reports success or failure, so every failure
    // gives the same 400 text.
    if (!config->DeleteWorkspaceAndSave(workspace_id)) {
      return context.ErrorAnswer(400, "ワークスペースの削除に失敗しました");
    }
    return context.NoContent(204);
  };
}

http::Handler GetWorkspaceIcon() {
  return [](Context& context) -> HandlerResult {
    Result<model::Workspace> workspace = model::FindWorkspaceById(LoggedInId(context));
    if (!workspace) return http::InternalError(workspace.error());
    Result<std::vector<std::string>> icons = workspace->WorkspaceIconFilePaths();
    if (!icons) return http::InternalError(icons.error());
    // When several icon files exist, the first path listed is served; none at all gives 404 with
    // an empty JSON string.
    if (icons->empty()) return context.JSONString(404, "");
    return context.File(icons->front());
  };
}

http::Handler PostWorkspaceIcon() {
  return [](Context& context) -> HandlerResult {
    const http::Request& request = context.request();
    Result<http::MultipartForm> form =
        http::ParseMultipartForm(request.Header("Content-Type").value_or(""), request.body);
    if (!form) return http::InternalError(form.error());
    const http::MultipartFile* icon = form->File("icon");
    // A form without an "icon" file part is also a 500.
    if (icon == nullptr) return http::InternalError(Error::InvalidArgument("no file part icon"));
    // The whole upload is read into memory before the workspace is looked up.
    Result<std::string> content = icon->ReadAll();
    if (!content) return http::InternalError(content.error());
    Result<model::Workspace> workspace = model::FindWorkspaceById(LoggedInId(context));
    if (!workspace) return http::InternalError(workspace.error());
    // The stored icon takes the uploaded part's file name along with its bytes.
    if (Status stored = workspace->UpdateWorkspaceIcon(icon->file_name, *content); !stored) {
      return http::InternalError(stored.error());
    }
    return context.JSONString(201, "");
  };
}

http::Handler DeleteWorkspaceIcon() {
  return [](Context& context) -> HandlerResult {
    Result<model::Workspace> workspace = model::FindWorkspaceById(LoggedInId(context));
    if (!workspace) return http::InternalError(workspace.error());
    if (Status removed = workspace->DeleteWorkspaceIcon(); !removed) {
      return http::InternalError(removed.error());
    }
    // Success answers 201 with an empty JSON string, the same as the upload.
    return context.JSONString(201, "");
  };
}

http::Handler PostWorkspaceRefleshCache() {
  return [](Context& context) -> HandlerResult {
    Result<model::Workspace> workspace = model::FindWorkspaceById(LoggedInId(context));
    if (!workspace) return http::InternalError(workspace.error());
    // A rebuild that failed must not pass for one that was made.
    if (Status rebuilt = workspace->RefleshCache(); !rebuilt) {
      return http::InternalError(rebuilt.error());
    }
    return context.JSONString(200, "");
  };
}

http::Handler ResetCache() {
  return [](Context& context) -> HandlerResult {
    // Needs no workspace: this handler never calls LoggedInId.
    model::ResetImageCache();
    return context.JSONString(200, "");
  };
}

}  // namespace tolva::api
