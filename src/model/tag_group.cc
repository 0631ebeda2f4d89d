/*
 * Keeps the tag-group document of a workspace: path, loading, saving and in-memory edits of the
 * group list, the edits never writing. ChangeTagGroups runs a one-document change through
 * ChangeDocument. ChangeTagGroupsAndTags takes the locks of both documents by path, loads both for
 * change, runs the callback and saves only the lists it reports changed, all while both locks are
 * held.
 */
#include "model/tag_group.h"

#include "helper/optional_list.h"
#include "helper/path.h"
#include "helper/uuid.h"
#include "model/damaged_document.h"
#include "model/document_change.h"
#include "model/document_lock.h"
#include "model/json_accessor.h"

namespace tolva::model {

std::string TagGroups::TagGroupsJsonPath() const {
  return helper::JoinPath(workspace.path, "tag_groups.json");
}

Status TagGroups::Load() { return LoadNotingDamage(TagGroupsJsonPath(), *this, damaged_document_); }

Status TagGroups::LoadForChange() {
  const Status loaded = Load();
  return UsableForChange(loaded, damaged_document_);
}

Status TagGroups::Save() {
  return SaveKeepingDamage(TagGroupsJsonPath(), *this, damaged_document_);
}

Result<TagGroup*> TagGroups::FindTagGroupById(std::string_view tag_group_id) {
  if (list) {
    for (TagGroup& group : *list) {
      if (group.id == tag_group_id) return &group;
    }
  }
  return std::unexpected(Error::NotFound(std::string(kTagGroupNotFound)));
}

Result<TagGroup*> TagGroups::CreateNewTagGroup(std::string_view name) {
  Result<std::string> id = helper::NewUuidV4OrError();
  if (!id) return std::unexpected(id.error());
  if (!list) list.emplace();
  list->push_back(TagGroup{std::move(*id), std::string(name)});
  // Points into the vector; the next push_back may reallocate and invalidate it.
  return &list->back();
}

Status TagGroups::UpdateTagGroup(std::string_view tag_group_id, std::string_view name) {
  Result<TagGroup*> group = FindTagGroupById(tag_group_id);
  if (!group) {
    // The kTagGroupNotFound failure is replaced, so callers can tell this case by kind
    // kNoSuchTagGroupId.
    return std::unexpected(
        Error::NotFound(std::string(kTagGroupIdDoesNotExist)).WithKind(kNoSuchTagGroupId));
  }
  (*group)->name = name;
  return OkStatus();
}

void TagGroups::DeleteTagGroup(std::string_view tag_group_id) {
  // Example: with groups "g1" and "g2", DeleteTagGroup("g1") leaves "g2"; deleting "g2" next makes
  // the list absent.
  helper::RemoveAllLeavingAbsentWhenEmpty(
      list, [&](const TagGroup& group) { return group.id == tag_group_id; });
}

TagGroups NewTagGroups(const Workspace& workspace) { return TagGroups(workspace); }

Status ChangeTagGroups(const Workspace& workspace,
                       const std::function<Status(TagGroups&)>& change) {
  TagGroups groups = NewTagGroups(workspace);
  return ChangeDocument(groups, groups.TagGroupsJsonPath(), change);
}

Status ChangeTagGroupsAndTags(
    const Workspace& workspace,
    const std::function<Result<ChangedLists>(TagGroups&, Tags&)>& change) {
  TagGroups groups = NewTagGroups(workspace);
  Tags tags = NewTags(workspace);
  // Lock order: the group list, then the tag list (model/document_lock.h).
  const auto groups_lock = LockDocument(groups.TagGroupsJsonPath());
  // Both guards live until return and are destroyed in reverse order, so the loads, the change and
  // both saves run under both locks.
  const auto tags_lock = LockDocument(tags.TagsJsonPath());
  // A failed group load returns before the tags are read.
  if (Status loaded = groups.LoadForChange(); !loaded) return loaded;
  if (Status loaded = tags.LoadForChange(); !loaded) return loaded;
  Result<ChangedLists> changed = change(groups, tags);
  // A failing change returns before any save, and the edited values are dropped with the locals.
  if (!changed) return std::unexpected(changed.error());
  // Example: {tag_groups=false, tags=true} saves only tags; {true, true} saves the groups, then
  // the tags only if that save succeeded.
  if (changed->tag_groups) {
    if (Status saved = groups.Save(); !saved) return saved;
  }
  if (changed->tags) return tags.Save();
  return OkStatus();
}

}  // namespace tolva::model
