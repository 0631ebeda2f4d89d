// TagGroups: the tag-group list of one workspace, kept in tag_groups.json in
// the workspace directory ({"tag_groups": [{"tag_group_id", "name"}]}).
// Membership is recorded on the tags (Tag::tag_group_id), not here.
//
// Nothing is held between requests: a reader makes a TagGroups value with
// NewTagGroups and loads it; a change goes through ChangeTagGroups or
// ChangeTagGroupsAndTags, which serialise the load-change-save of one
// workspace's documents. A TagGroups value belongs to one thread.
#ifndef TOLVA_MODEL_TAG_GROUP_H_
#define TOLVA_MODEL_TAG_GROUP_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "helper/error.h"
#include "json/record.h"
#include "model/tag.h"
#include "model/workspace.h"

namespace tolva::model {

// Failure texts.
inline constexpr std::string_view kTagGroupNotFound = "tag_groupが見つかりませんでした";
inline constexpr std::string_view kTagGroupIdDoesNotExist = "The tag_group_id doesn't exist.";

// The kind of the failures with kTagGroupIdDoesNotExist, which an endpoint
// answers in its own way.
inline constexpr ErrorKind kNoSuchTagGroupId{"no tag group has this id"};

struct TagGroup {
  // A version-4 UUID, made once by CreateNewTagGroup.
  std::string id;
  // Free text; may be empty and need not be unique.
  std::string name;

  static constexpr auto JsonFields() {
    return std::tuple(json::Field("Id", "tag_group_id", &TagGroup::id),
                      json::Field("Name", "name", &TagGroup::name));
  }
};

class TagGroups {
 public:
  explicit TagGroups(Workspace of_workspace) : workspace(std::move(of_workspace)) {}

  // Gives the workspace directory; not stored.
  Workspace workspace;
  // The groups in creation order; absent until a group is created, and
  // again after DeleteTagGroup has removed the last one; present and empty
  // when read from an empty array.
  std::optional<std::vector<TagGroup>> list;

  static constexpr auto JsonFields() {
    return std::tuple(json::Field("List", "tag_groups", &TagGroups::list));
  }

  // The workspace directory joined with "tag_groups.json".
  std::string TagGroupsJsonPath() const;

  // Reads tag_groups.json and decodes it into this value. Fails with the
  // read failure (kNotFound for a missing file) or the decoding failure; the
  // groups that could be decoded are kept, none for a text that is not JSON.
  [[nodiscard]] Status Load();

  // Load, as the start of a change (model/document_change.h): a missing or
  // damaged document is fine; one that could not be read fails.
  [[nodiscard]] Status LoadForChange();

  // Writes this value to tag_groups.json. When the last Load found the
  // document present but unreadable or undecodable, that file is first kept
  // aside (model/damaged_document.h); a failure to do so is returned and
  // nothing is written.
  [[nodiscard]] Status Save();

  // The list as stored.
  const std::optional<std::vector<TagGroup>>& GetAllTagGroups() const { return list; }

  // The first group with this id (exact bytes); fails with
  // kTagGroupNotFound. The pointer stays valid until the list next changes
  // in length.
  [[nodiscard]] Result<TagGroup*> FindTagGroupById(std::string_view tag_group_id);

  // Appends a new group with a fresh id and this name and returns it. Fails
  // only when the random source fails, the list then unchanged. Does not
  // save.
  [[nodiscard]] Result<TagGroup*> CreateNewTagGroup(std::string_view name);

  // Renames the first group with this id; fails with
  // kTagGroupIdDoesNotExist (kind kNoSuchTagGroupId). Does not save.
  [[nodiscard]] Status UpdateTagGroup(std::string_view tag_group_id, std::string_view name);

  // Removes every group with this id, keeping the order; the list becomes
  // absent when no group remains, also when none had the id. The tags of
  // the group are not touched (Tags::RemoveGroupTag). Does not save.
  void DeleteTagGroup(std::string_view tag_group_id);

 private:
  // Set by Load when tag_groups.json exists but could not be read or
  // decoded.
  bool damaged_document_ = false;
};

// A TagGroups value for the workspace with an absent list; nothing is read.
TagGroups NewTagGroups(const Workspace& workspace);

// Changes the workspace's tag-group list with ChangeDocument
// (model/document_change.h): under the document's lock, loads it, applies
// `change` and saves it.
[[nodiscard]] Status ChangeTagGroups(const Workspace& workspace,
                                     const std::function<Status(TagGroups&)>& change);

// Which documents a change of both lists has changed.
struct ChangedLists {
  bool tag_groups = false;
  bool tags = false;
};

// Changes the workspace's tag groups and tags together: takes the group
// list's lock, then the tag list's lock, loads both, applies `change` and
// saves the lists it reports changed, the group list first. Both locks are
// held until the end, so a tag can't be put into a group that is being
// deleted. Fails with a load failure, the change's own failure (nothing
// saved), or the first save failure (a failed save of the group list leaves
// the tags unsaved).
[[nodiscard]] Status ChangeTagGroupsAndTags(
    const Workspace& workspace,
    const std::function<Result<ChangedLists>(TagGroups&, Tags&)>& change);

}  // namespace tolva::model

#endif  // TOLVA_MODEL_TAG_GROUP_H_
