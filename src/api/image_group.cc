/*
 * HTTP handlers for image groups: form a group from listed ids, list a group's members, dissolve a
 * group, and reorder a group. Reads of the cache copy their records while ImageCacheLock is held,
 * so the copies stay usable after it is released. Changes hold LockImages(workspace id), edit
 * copies, and write them back with SaveAll. Reordering takes LockImages first and ImageCacheLock
 * inside it, through CopyGroup.
 */
#include "api/image_group.h"

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "api/image.h"
#include "api/logged_in.h"
#include "http/binder.h"
#include "http/context.h"
#include "model/image.h"
#include "model/image_group.h"
#include "model/image_lock.h"
#include "model/workspace.h"

namespace tolva::api {
namespace {

using http::Context;
using http::HandlerResult;
using json::Field;

// Split by QueryParamToArray, so empty pieces such as the one in "a,,b" are dropped.
struct GroupRequest {
  std::string images;  // ids separated by commas
  static constexpr auto JsonFields() {
    return std::tuple(Field("Images", "images", &GroupRequest::images));
  }
};

// The position of each id decides its sort_of_group value: index 0 gives 1.
struct SortRequest {
  std::vector<std::string> images;
  static constexpr auto JsonFields() {
    return std::tuple(Field("Images", "images", &SortRequest::images));
  }
};

// Holds copies of the records, never pointers into the cache.
struct ImagesAnswer {
  std::vector<model::Image> images;
  static constexpr auto JsonFields() {
    return std::tuple(Field("Images", "images", &ImagesAnswer::images));
  }
};

// Saves the records in order; the first failure ends the walk.
Status SaveAll(std::vector<model::Image>& images) {
  for (model::Image& image : images) {
    if (Status saved = image.Save(); !saved) return saved;
  }
  return OkStatus();
}

// The group's members in group order and its thumbnail, as copies.
struct GroupCopy {
  std::vector<model::Image> members;
  model::Image thumbnail;
};

// Either lookup's error is passed through unchanged, so callers can test for kNoSuchGroup. The
// pointers are dereferenced only while the cache lock is held.
Result<GroupCopy> CopyGroup(const model::Workspace& workspace, const std::string& group_id) {
  model::ImageCacheLock lock(workspace.id);
  Result<std::vector<model::Image*>*> members = model::GetGroupImages(workspace, group_id);
  if (!members) return std::unexpected(members.error());
  Result<model::Image*> thumbnail = model::FindGroupThumbImage(workspace, group_id);
  if (!thumbnail) return std::unexpected(thumbnail.error());
  GroupCopy copy{{}, **thumbnail};
  for (const model::Image* member : **members) copy.members.push_back(*member);
  return copy;
}

}  // namespace

// The lock is taken before the first lookup and held through GroupingImages and every save. Any id
// that cannot be found answers 500 and groups nothing.
http::Handler PostImagesGroup() {
  return [](Context& context) -> HandlerResult {
    GroupRequest request;
    if (HandlerResult bound = http::Bind(context, request); !bound) return bound;
    Result<model::Workspace> workspace = LoggedInWorkspace(context);
    if (!workspace) return http::InternalError(workspace.error());
    const auto handle = std::make_shared<const model::Workspace>(*workspace);
    const auto lock = model::LockImages(workspace->id);
    ImagesAnswer answer;
    for (const std::string& id : QueryParamToArray(request.images)) {
      Result<model::Image> image = model::FindImageById(handle, id);
      if (!image) return http::InternalError(image.error());
      answer.images.push_back(std::move(*image));
    }
    // Built only after all push_backs, because a later push_back could reallocate answer.images
    // and leave earlier pointers dangling.
    std::vector<model::Image*> list;
    for (model::Image& image : answer.images) list.push_back(&image);
    if (Status grouped = model::GroupingImages(list); !grouped) {
      return http::InternalError(grouped.error());
    }
    // The answer carries the records exactly as they were saved.
    if (Status saved = SaveAll(answer.images); !saved) return http::InternalError(saved.error());
    return context.JSON(201, answer);
  };
}

http::Handler GetGroupImages() {
  return [](Context& context) -> HandlerResult {
    Result<model::Workspace> workspace = LoggedInWorkspace(context);
    if (!workspace) return http::InternalError(workspace.error());
    model::ImageCacheLock lock(workspace->id);
    Result<std::vector<model::Image*>*> members =
        model::GetGroupImages(*workspace, context.Param("id"));
    // A missing group is a 404; any other lookup failure is a 500.
    if (!members && members.error().Is(model::kNoSuchGroup))
      return context.ErrorAnswer(404, model::kGroupIdNotFound);
    if (!members) return http::InternalError(members.error());
    ImagesAnswer answer;
    for (const model::Image* member : **members) answer.images.push_back(*member);
    return context.JSON(200, answer);
  };
}

http::Handler DeleteImagesGroup() {
  return [](Context& context) -> HandlerResult {
    Result<model::Workspace> workspace = LoggedInWorkspace(context);
    if (!workspace) return http::InternalError(workspace.error());
    // Only the model's failure is checked; success answers with an empty JSON string body.
    if (Status dissolved = model::DeleteGroupAndSave(*workspace, context.Param("id")); !dissolved) {
      return http::InternalError(dissolved.error());
    }
    return context.JSONString(200, "");
  };
}

// Example: ids ["c","a"] in a group {a,b,c}. c gets sort 1 and the thumbnail flag and receives the
// old thumbnail's tags; a gets sort 2. b keeps its old sort value but loses the flag. Ids outside
// the group are ignored, and a repeated id keeps its last index.
http::Handler PatchImagesGroupSort() {
  return [](Context& context) -> HandlerResult {
    SortRequest request;
    if (HandlerResult bound = http::Bind(context, request); !bound) return bound;
    Result<model::Workspace> workspace = LoggedInWorkspace(context);
    if (!workspace) return http::InternalError(workspace.error());
    // Checked before any lock or lookup, because the first id decides which group is reordered.
    if (request.images.empty()) {
      return context.ErrorAnswer(400, kNoImagesToSort);
    }
    const auto lock = model::LockImages(workspace->id);
    Result<model::Image> first = model::FindImageById(
        std::make_shared<const model::Workspace>(*workspace), request.images.front());
    if (!first) return http::InternalError(first.error());
    Result<GroupCopy> group = CopyGroup(*workspace, first->group_id);
    if (!group && group.error().Is(model::kNoSuchGroup))
      return context.ErrorAnswer(404, model::kGroupIdNotFound);
    if (!group) return http::InternalError(group.error());
    // Cleared for every member first, so only the image placed first ends up flagged.
    for (model::Image& member : group->members) member.is_group_thumb_nail = false;
    for (size_t i = 0; i < request.images.size(); ++i) {
      for (model::Image& member : group->members) {
        if (member.id != request.images[i]) continue;
        member.sort_of_group = static_cast<int64_t>(i) + 1;
        if (i == 0) {
          member.is_group_thumb_nail = true;
          group->thumbnail.HandOverTagsGroupThumbTo(member);
        }
      }
    }
    // Only members are saved; the thumbnail copy is not written back itself.
    if (Status saved = SaveAll(group->members); !saved) return http::InternalError(saved.error());
    return context.JSONString(200, "");
  };
}

}  // namespace tolva::api
