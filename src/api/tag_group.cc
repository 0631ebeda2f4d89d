#include "api/tag_group.h"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/logged_in.h"
#include "api/tag.h"
#include "http/binder.h"
#include "http/context.h"
#include "model/document_lock.h"
#include "model/tag.h"
#include "model/tag_group.h"
#include "model/workspace.h"

namespace tolva::api {
namespace {

using http::Context;
using http::HandlerResult;
using json::Field;

constexpr std::string_view kNoSuchTagGroupId = "指定されたtagGroupIDは存在しません";

struct NameRequest {
  std::string name;
  static constexpr auto JsonFields() {
    return std::tuple(Field("Name", "name", &NameRequest::name));
  }
};

struct TagIdRequest {
  std::string tag_id;
  static constexpr auto JsonFields() {
    return std::tuple(Field("TagId", "tag_id", &TagIdRequest::tag_id));
  }
};

// One listed group: a member-by-member copy of the stored group.
struct retTagGroup {
  std::string id;
  std::string name;
  static constexpr auto JsonFields() {
    return std::tuple(Field("Id", "tag_group_id", &retTagGroup::id),
                      Field("Name", "name", &retTagGroup::name));
  }
};

struct TagGroupsAnswer {
  // Absent (null) when there is no group to list, even for a stored [].
  std::optional<std::vector<retTagGroup>> tags;
  static constexpr auto JsonFields() {
    return std::tuple(Field("Tags", "tag_groups", &TagGroupsAnswer::tags));
  }
};

struct NewTagGroupAnswer {
  model::TagGroup tag;
  static constexpr auto JsonFields() {
    return std::tuple(Field("Tag", "tag_group", &NewTagGroupAnswer::tag));
  }
};

}  // namespace

http::Handler GetTagGroups() {
  return [](Context& context) -> HandlerResult {
    Result<model::Workspace> workspace = model::FindWorkspaceById(LoggedInId(context));
    if (!workspace) return http::InternalError(workspace.error());
    model::TagGroups groups = model::NewTagGroups(*workspace);
    // A missing or damaged document lists no groups; only changes lock.
    static_cast<void>(groups.Load());
    TagGroupsAnswer answer;
    if (const auto& all = groups.GetAllTagGroups()) {
      for (const model::TagGroup& group : *all) {
        if (!answer.tags) answer.tags.emplace();
        answer.tags->push_back({group.id, group.name});
      }
    }
    return context.JSON(200, answer);
  };
}

http::Handler PostTagGroup() {
  return [](Context& context) -> HandlerResult {
    NameRequest request;
    if (HandlerResult bound = http::Bind(context, request); !bound) return bound;
    Result<model::Workspace> workspace = model::FindWorkspaceById(LoggedInId(context));
    if (!workspace) return http::InternalError(workspace.error());
    model::TagGroups groups = model::NewTagGroups(*workspace);
    const auto lock = model::LockDocument(groups.TagGroupsJsonPath());
    static_cast<void>(groups.Load());
    Result<model::TagGroup*> created = groups.CreateNewTagGroup(request.name);
    if (!created) return http::InternalError(created.error());
    NewTagGroupAnswer answer{**created};
    if (Status saved = groups.Save(); !saved) return http::InternalError(saved.error());
    return context.JSON(201, answer);
  };
}

http::Handler PatchTagGroup() {
  return [](Context& context) -> HandlerResult {
    const std::string group_id(context.Param("id"));
    NameRequest request;
    if (HandlerResult bound = http::Bind(context, request); !bound) return bound;
    Result<model::Workspace> workspace = model::FindWorkspaceById(LoggedInId(context));
    if (!workspace) return http::InternalError(workspace.error());
    model::TagGroups groups = model::NewTagGroups(*workspace);
    const auto lock = model::LockDocument(groups.TagGroupsJsonPath());
    static_cast<void>(groups.Load());
    if (Status updated = groups.UpdateTagGroup(group_id, request.name); !updated) {
      if (updated.error().message() == model::kTagGroupIdDoesNotExist) {
        return context.JSONString(400, kNoSuchTagGroupId);
      }
      return http::InternalError(updated.error());
    }
    if (Status saved = groups.Save(); !saved) return http::InternalError(saved.error());
    return context.NoContent(204);
  };
}

http::Handler PostTagToTagGroup() {
  return [](Context& context) -> HandlerResult {
    const std::string group_id(context.Param("id"));
    TagIdRequest request;
    if (HandlerResult bound = http::Bind(context, request); !bound) return bound;
    Result<model::Workspace> workspace = model::FindWorkspaceById(LoggedInId(context));
    if (!workspace) return http::InternalError(workspace.error());
    // The group list is only read, but its lock is held until the tag is
    // saved, so that the group cannot be deleted in between and leave the
    // tag naming a group that is gone.
    model::TagGroups groups = model::NewTagGroups(*workspace);
    const auto groups_lock = model::LockDocument(groups.TagGroupsJsonPath());
    static_cast<void>(groups.Load());
    if (Result<model::TagGroup*> group = groups.FindTagGroupById(group_id); !group) {
      return http::InternalError(group.error());
    }
    model::Tags tags = model::NewTags(*workspace);
    const auto tags_lock = model::LockDocument(tags.TagsJsonPath());
    static_cast<void>(tags.Load());
    if (Status added = tags.AddGroupTag(request.tag_id, group_id); !added) {
      if (added.error().message() == model::kTagIdDoesNotExist) {
        return context.JSONString(400, kNoSuchTagId);
      }
      return http::InternalError(added.error());
    }
    if (Status saved = tags.Save(); !saved) return http::InternalError(saved.error());
    return context.JSONString(201, "");
  };
}

http::Handler DeleteTagToTagGroup() {
  return [](Context& context) -> HandlerResult {
    const std::string group_id(context.Param("id"));
    Result<model::Workspace> workspace = model::FindWorkspaceById(LoggedInId(context));
    if (!workspace) return http::InternalError(workspace.error());
    model::TagGroups groups = model::NewTagGroups(*workspace);
    const auto groups_lock = model::LockDocument(groups.TagGroupsJsonPath());
    static_cast<void>(groups.Load());
    groups.DeleteTagGroup(group_id);
    // The group goes first: if the tags cannot be saved afterwards, they name
    // a group that no longer exists, which readers pass on unchanged.
    if (Status saved = groups.Save(); !saved) return http::InternalError(saved.error());
    model::Tags tags = model::NewTags(*workspace);
    const auto tags_lock = model::LockDocument(tags.TagsJsonPath());
    static_cast<void>(tags.Load());
    tags.RemoveGroupTag(group_id);
    if (Status saved = tags.Save(); !saved) return http::InternalError(saved.error());
    return context.NoContent(204);
  };
}

}  // namespace tolva::api
