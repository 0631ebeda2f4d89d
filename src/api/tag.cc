/*
 * Serves the tag endpoints declared in api/tag.h. Each handler resolves the logged-in workspace
 * after binding any JSON body, then either loads the tag list and reads it, or changes it inside a
 * callback passed to model::ChangeTags that reports its outcome as a Status. Model failures become
 * internal errors, except an unknown id on rename, which becomes a 400 with the shared
 * kNoSuchTagId text. The small structs only shape request and answer JSON through their JsonFields
 * lists.
 */
#include "api/tag.h"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/logged_in.h"
#include "http/binder.h"
#include "http/context.h"
#include "model/tag.h"
#include "model/workspace.h"

namespace tolva::api {
namespace {

using http::Context;
using http::HandlerResult;
using json::Field;

struct NameRequest {
  std::string name;
  static constexpr auto JsonFields() {
    return std::tuple(Field("Name", "name", &NameRequest::name));
  }
};

// One listed tag: a member-by-member copy of the stored tag.
struct retTag {
  std::string id;
  std::string name;
  bool favorite = false;
  std::string tag_group_id;
  static constexpr auto JsonFields() {
    return std::tuple(Field("Id", "tag_id", &retTag::id), Field("Name", "name", &retTag::name),
                      Field("Favorite", "favorite", &retTag::favorite),
                      Field("TagGroupId", "tag_group_id", &retTag::tag_group_id));
  }
};

struct TagsAnswer {
  // Absent (null) when there is no tag to list, even for a stored [].
  std::optional<std::vector<retTag>> tags;
  static constexpr auto JsonFields() {
    return std::tuple(Field("Tags", "tags", &TagsAnswer::tags));
  }
};

struct NewTagAnswer {
  model::Tag tag;
  static constexpr auto JsonFields() { return std::tuple(Field("Tag", "tag", &NewTagAnswer::tag)); }
};

// Creates the optional vector on the first copied tag, so the answer stays null until some tag is
// added; the four fields are copied in retTag's member order.
void AddCopy(const model::Tag& tag, TagsAnswer& answer) {
  if (!answer.tags) answer.tags.emplace();
  answer.tags->push_back({tag.id, tag.name, tag.favorite, tag.tag_group_id});
}

// Sets the favourite flag of the tag named by the path, whatever it was.
HandlerResult SetFavorite(Context& context, bool favorite) {
  // An unknown id makes FindTagById fail inside the callback, and that error is not mapped, so the
  // client gets a 500; setting a flag that is already set still succeeds.
  Result<model::Workspace> workspace = LoggedInWorkspace(context);
  if (!workspace) return http::InternalError(workspace.error());
  Status changed = model::ChangeTags(*workspace, [&](model::Tags& tags) -> Status {
    Result<model::Tag*> tag = tags.FindTagById(context.Param("id"));
    if (!tag) return std::unexpected(tag.error());
    (*tag)->favorite = favorite;
    return OkStatus();
  });
  if (!changed) return http::InternalError(changed.error());
  return context.JSONString(favorite ? 201 : 200, "");
}

}  // namespace

http::Handler GetTags() {
  return [](Context& context) -> HandlerResult {
    // Only the exact value "favorite" selects favourites; any other value, including an absent
    // parameter or "Favorite", lists all tags.
    const std::string type = context.request().QueryParam("type");
    Result<model::Workspace> workspace = LoggedInWorkspace(context);
    if (!workspace) return http::InternalError(workspace.error());
    model::Tags tags = model::NewTags(*workspace);
    // A missing or unusable document lists no tags.
    static_cast<void>(tags.Load());
    // Keeps tags null unless one of the loops below copies at least one tag.
    TagsAnswer answer;
    if (type == "favorite") {
      if (const auto favorites = tags.GetFavoriteTags()) {
        for (const model::Tag* tag : *favorites) AddCopy(*tag, answer);
      }
    } else if (const auto& all = tags.GetAllTags()) {
      for (const model::Tag& tag : *all) AddCopy(tag, answer);
    }
    return context.JSON(200, answer);
  };
}

http::Handler PostTag() {
  return [](Context& context) -> HandlerResult {
    NameRequest request;
    // A failed bind is returned as it is, before the workspace is looked up.
    if (HandlerResult bound = http::Bind(context, request); !bound) return bound;
    Result<model::Workspace> workspace = LoggedInWorkspace(context);
    if (!workspace) return http::InternalError(workspace.error());
    NewTagAnswer answer;
    Status changed = model::ChangeTags(*workspace, [&](model::Tags& tags) -> Status {
      Result<model::Tag*> created = tags.CreateNewTag(request.name);
      if (!created) return std::unexpected(created.error());
      // `tags` can only be reached inside the callback, so the new tag is copied out here; if
      // ChangeTags still fails afterwards, the copy is dropped and the answer is a 500.
      answer.tag = **created;
      return OkStatus();
    });
    if (!changed) return http::InternalError(changed.error());
    return context.JSON(201, answer);
  };
}

http::Handler PatchTag() {
  return [](Context& context) -> HandlerResult {
    NameRequest request;
    if (HandlerResult bound = http::Bind(context, request); !bound) return bound;
    Result<model::Workspace> workspace = LoggedInWorkspace(context);
    if (!workspace) return http::InternalError(workspace.error());
    Status changed = model::ChangeTags(*workspace, [&](model::Tags& tags) {
      return tags.UpdateTag(context.Param("id"), request.name);
    });
    // This is checked before the general failure so that an unknown id becomes a 400 with the
    // shared text; every other failure, loading or saving included, stays a 500.
    if (!changed && changed.error().Is(model::kNoSuchTagId)) {
      return context.JSONString(400, kNoSuchTagId);
    }
    if (!changed) return http::InternalError(changed.error());
    return context.NoContent(204);
  };
}

http::Handler DeleteTag() {
  return [](Context& context) -> HandlerResult {
    Result<model::Workspace> workspace = LoggedInWorkspace(context);
    if (!workspace) return http::InternalError(workspace.error());
    // Images keep the id in their tag lists, and the groups are untouched.
    Status changed = model::ChangeTags(*workspace, [&](model::Tags& tags) {
      // DeleteTag's result is not looked at, which is why an unknown id still answers 204.
      tags.DeleteTag(context.Param("id"));
      return OkStatus();
    });
    if (!changed) return http::InternalError(changed.error());
    return context.NoContent(204);
  };
}

http::Handler AddFavoriteTag() {
  return [](Context& context) -> HandlerResult { return SetFavorite(context, true); };
}

http::Handler RemoveFavoriteTag() {
  return [](Context& context) -> HandlerResult { return SetFavorite(context, false); };
}

}  // namespace tolva::api
