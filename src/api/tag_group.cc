/*
 * Serves the tag-group endpoints declared in api/tag_group.h, shaped like the tag endpoints. A
 * handler binds the body and resolves the logged-in workspace. It then changes the group list
 * through model::ChangeTagGroups, or both lists through model::ChangeTagGroupsAndTags when a tag's
 * group membership is involved. The combined callback returns a ChangedLists value that says which
 * of the two lists it changed. Unknown ids become 400 answers with bare JSON strings on rename
 * and, for tags, when a tag is put into a group.
 */
#include "api/tag_group.h"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/logged_in.h"
#include "api/tag.h"
#include "http/binder.h"
#include "http/context.h"
#include "model/tag.h"
#include "model/tag_group.h"
#include "model/workspace.h"

namespace tolva::api {
namespace {

using http::Context;
using http::HandlerResult;
using json::Field;

// Refusal text for renaming an unknown group; the tag counterpart, kNoSuchTagId, comes from
// api/tag.h.
constexpr std::string_view kNoSuchTagGroupId = "指定されたtagGroupIDは存在しません";

struct NameRequest {
  std::string name;
  static constexpr auto JsonFields() {
    return std::tuple(Field("Name", "name", &NameRequest::name));
  }
};

// Body of the add-to-group request: the tag that joins the group named in the path.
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
  std::optional<std::vector<retTagGroup>> groups;
  static constexpr auto JsonFields() {
    return std::tuple(Field("Tags", "tag_groups", &TagGroupsAnswer::groups));
  }
};

struct NewTagGroupAnswer {
  model::TagGroup group;
  static constexpr auto JsonFields() {
    return std::tuple(Field("Tag", "tag_group", &NewTagGroupAnswer::group));
  }
};

}  // namespace

http::Handler GetTagGroups() {
  return [](Context& context) -> HandlerResult {
    Result<model::Workspace> workspace = LoggedInWorkspace(context);
    if (!workspace) return http::InternalError(workspace.error());
    model::TagGroups groups = model::NewTagGroups(*workspace);
    // A missing or unusable document lists no groups.
    static_cast<void>(groups.Load());
    TagGroupsAnswer answer;
    if (const auto& all = groups.GetAllTagGroups()) {
      for (const model::TagGroup& group : *all) {
        if (!answer.groups) answer.groups.emplace();
        answer.groups->push_back({group.id, group.name});
      }
    }
    return context.JSON(200, answer);
  };
}

http::Handler PostTagGroup() {
  return [](Context& context) -> HandlerResult {
    NameRequest request;
    if (HandlerResult bound = http::Bind(context, request); !bound) return bound;
    Result<model::Workspace> workspace = LoggedInWorkspace(context);
    if (!workspace) return http::InternalError(workspace.error());
    NewTagGroupAnswer answer;
    Status changed = model::ChangeTagGroups(*workspace, [&](model::TagGroups& groups) -> Status {
      Result<model::TagGroup*> created = groups.CreateNewTagGroup(request.name);
      if (!created) return std::unexpected(created.error());
      // Copied out inside the callback, the only place `groups` can be reached; if ChangeTagGroups
      // then fails, the copy is dropped and the answer is a 500.
      answer.group = **created;
      return OkStatus();
    });
    if (!changed) return http::InternalError(changed.error());
    return context.JSON(201, answer);
  };
}

http::Handler PatchTagGroup() {
  return [](Context& context) -> HandlerResult {
    NameRequest request;
    if (HandlerResult bound = http::Bind(context, request); !bound) return bound;
    Result<model::Workspace> workspace = LoggedInWorkspace(context);
    if (!workspace) return http::InternalError(workspace.error());
    Status changed = model::ChangeTagGroups(*workspace, [&](model::TagGroups& groups) {
      return groups.UpdateTagGroup(context.Param("id"), request.name);
    });
    // Checked before the general failure: an unknown group becomes a 400 with the local text, and
    // any other failure a 500.
    if (!changed && changed.error().Is(model::kNoSuchTagGroupId)) {
      return context.JSONString(400, kNoSuchTagGroupId);
    }
    if (!changed) return http::InternalError(changed.error());
    return context.NoContent(204);
  };
}

http::Handler PostTagToTagGroup() {
  return [](Context& context) -> HandlerResult {
    TagIdRequest request;
    if (HandlerResult bound = http::Bind(context, request); !bound) return bound;
    Result<model::Workspace> workspace = LoggedInWorkspace(context);
    if (!workspace) return http::InternalError(workspace.error());
    // The group list is only read; the tag list is saved.
    Status changed = model::ChangeTagGroupsAndTags(
        *workspace,
        [&](model::TagGroups& groups, model::Tags& tags) -> Result<model::ChangedLists> {
          // The path id is copied once and used both for the lookup and for the membership.
          const std::string group_id(context.Param("id"));
          // The group is looked up only to prove it exists; its error is passed on unchanged, and
          // since only kNoSuchTagId is mapped to 400 below, an unknown group ends as a 500.
          if (Result<model::TagGroup*> group = groups.FindTagGroupById(group_id); !group) {
            return std::unexpected(group.error());
          }
          // Runs only after the group check, so a missing group stops the request before the tag
          // list is touched; an unknown tag is the kNoSuchTagId failure that becomes a 400 below.
          if (Status added = tags.AddGroupTag(request.tag_id, group_id); !added) {
            return std::unexpected(added.error());
          }
          return model::ChangedLists{.tag_groups = false, .tags = true};
        });
    if (!changed && changed.error().Is(model::kNoSuchTagId)) {
      return context.JSONString(400, kNoSuchTagId);
    }
    if (!changed) return http::InternalError(changed.error());
    return context.JSONString(201, "");
  };
}

http::Handler DeleteTagToTagGroup() {
  return [](Context& context) -> HandlerResult {
    Result<model::Workspace> workspace = LoggedInWorkspace(context);
    if (!workspace) return http::InternalError(workspace.error());
    // Both lists are rewritten, also for an unknown id; the group list is
    // saved first, so a failed save of it leaves the tags as they were.
    Status changed = model::ChangeTagGroupsAndTags(
        *workspace,
        [&](model::TagGroups& groups, model::Tags& tags) -> Result<model::ChangedLists> {
          const std::string group_id(context.Param("id"));
          // Neither call's result is checked, so an unknown id still reports both lists changed
          // and answers 204.
          groups.DeleteTagGroup(group_id);
          tags.RemoveGroupTag(group_id);
          return model::ChangedLists{.tag_groups = true, .tags = true};
        });
    if (!changed) return http::InternalError(changed.error());
    return context.NoContent(204);
  };
}

}  // namespace tolva::api
