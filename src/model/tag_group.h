// TagGroups: the tag-group list of one workspace, kept in tag_groups.json in
// the workspace directory ({"tag_groups": [{"tag_group_id", "name"}]}).
// Membership is recorded on the tags (Tag::tag_group_id), not here.
//
// Nothing is held between requests: a caller makes a TagGroups value with
// NewTagGroups, loads it, changes it and saves it. A TagGroups value belongs
// to one thread; changes of one workspace's document are serialised by the
// caller with LockDocument(TagGroupsJsonPath()) (model/document_lock.h) held
// over the whole load-change-save.
#ifndef TOLVA_MODEL_TAG_GROUP_H_
#define TOLVA_MODEL_TAG_GROUP_H_

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "helper/error.h"
#include "json/record.h"
#include "model/workspace.h"

namespace tolva::model {

// Failure texts; the endpoints recognise kTagGroupIdDoesNotExist by the
// whole text.
inline constexpr std::string_view kTagGroupNotFound = "tag_groupが見つかりませんでした";
inline constexpr std::string_view kTagGroupIdDoesNotExist = "The tag_group_id doesn't exist.";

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
  explicit TagGroups(const Workspace& of_workspace) : workspace(of_workspace) {}

  // Gives the workspace directory; not stored.
  const Workspace& workspace;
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
  // kTagGroupIdDoesNotExist. Does not save.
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

}  // namespace tolva::model

#endif  // TOLVA_MODEL_TAG_GROUP_H_
