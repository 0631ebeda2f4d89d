/*
 * Groups images by having them carry one group id with positions from 1, reads a group's members
 * and thumbnail from the workspace's image cache, and breaks a group up by saving each member
 * without it. GroupingImages changes records in memory only, so callers save them.
 * DeleteGroupAndSave takes the image lock, holds the cache lock just long enough to copy the
 * members, then saves the copies.
 */
#include "model/image_group.h"

#include <algorithm>
#include <memory>
#include <string>

#include "helper/uuid.h"
#include "model/image_cache.h"
#include "model/image_lock.h"

namespace tolva::model {
namespace {

Error NoSuchGroup() {
  return Error::NotFound(std::string(kGroupIdNotFound)).WithKind(kNoSuchGroup);
}

}  // namespace

Status GroupingImages(const std::vector<Image*>& image_list) {
  if (image_list.size() < 2) {
    return std::unexpected(Error::InvalidArgument(std::string(kGroupingNeedsTwo)));
  }
  // The first pass only checks the ids, so a failure returns before any record changes. Example:
  // ids "", "g", "" give group "g" with positions 1, 2, 3.
  std::string group_id;
  for (const Image* image : image_list) {
    if (image->group_id.empty()) continue;
    if (group_id.empty()) {
      group_id = image->group_id;
    } else if (image->group_id != group_id) {
      return std::unexpected(Error::InvalidArgument(std::string(kSeveralGroupIds)));
    }
  }
  if (group_id.empty()) {
    Result<std::string> made = helper::NewUuidV4OrError();
    if (!made) return std::unexpected(made.error());
    group_id = std::move(*made);
    // Only a new group gets a thumbnail here; records that join an existing group keep that
    // group's thumbnail.
    image_list.front()->is_group_thumb_nail = true;
  }
  int64_t position = 0;
  for (Image* image : image_list) {
    image->group_id = group_id;
    image->sort_of_group = ++position;
  }
  return OkStatus();
}

Result<std::vector<Image*>*> GetGroupImages(const Workspace& workspace, std::string_view group_id) {
  Result<CachedGroup> group = getImageCacheByGroupId(workspace, group_id);
  if (!group) return std::unexpected(group.error());
  // An empty list counts the same as no group.
  if (group->images == nullptr || group->images->empty()) return std::unexpected(NoSuchGroup());
  // Stable, so that members sharing a position keep the order they have.
  std::stable_sort(group->images->begin(), group->images->end(),
                   [](const Image* a, const Image* b) { return a->sort_of_group < b->sort_of_group; });
  return group->images;
}

Result<Image*> FindGroupThumbImage(const Workspace& workspace, std::string_view group_id) {
  Result<CachedGroup> group = getImageCacheByGroupId(workspace, group_id);
  if (!group) return std::unexpected(group.error());
  if (group->images != nullptr) {
    for (Image* member : *group->images) {
      if (member->is_group_thumb_nail) return member;
    }
  }
  return std::unexpected(
      Error::NotFound("group_idのthumbが見つかりませんでした[" + std::string(group_id) + "]"));
}

Status DeleteGroupAndSave(const Workspace& workspace, std::string_view group_id) {
  const auto lock = LockImages(workspace.id);
  // Copies of the members as they are now: the saves change the cache's
  // list of the group, and a record is changed only by its own save.
  std::vector<Image> members;
  {
    // The cache lock is scoped so that it ends before the saves, because Save takes this lock
    // itself and it must not be nested.
    ImageCacheLock cache_lock(workspace.id);
    Result<CachedGroup> group = getImageCacheByGroupId(workspace, group_id);
    if (!group) return std::unexpected(group.error());
    if (group->images == nullptr || group->images->empty()) return std::unexpected(NoSuchGroup());
    members.reserve(group->images->size());
    for (const Image* member : *group->images) members.push_back(*member);
  }
  Status first_failure = OkStatus();
  for (Image& member : members) {
    member.group_id.clear();
    member.sort_of_group = 0;
    member.is_group_thumb_nail = false;
    // first_failure stays true while every save succeeds. Only the first failure is kept, and the
    // remaining members are still saved.
    if (Status saved = member.Save(); !saved && first_failure) first_failure = saved;
  }
  return first_failure;
}

void Image::HandOverTagsGroupThumbTo(Image& next_thumb_image) const {
  // The new thumbnail's tags first, in their order, then the ones of this
  // thumbnail it lacks, in theirs.
  if (!tags) return;
  // Example: the new thumbnail has [b, a] and this one has [a, c], which gives [b, a, c].
  std::vector<TagId> united = next_thumb_image.tags.value_or(std::vector<TagId>{});
  for (const TagId& tag : *tags) {
    if (std::find(united.begin(), united.end(), tag) == united.end()) united.push_back(tag);
  }
  next_thumb_image.tags = std::move(united);
}

}  // namespace tolva::model
