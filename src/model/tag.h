// Tags: the tag list of one workspace, kept in tags.json in the workspace
// directory ({"tags": [{"tag_id", "name", "favorite", "tag_group_id"}]}),
// and the system tags, which are valid everywhere without being stored.
//
// Nothing is held between requests: a reader makes a Tags value with NewTags
// and loads it; a change goes through ChangeTags, which serialises the
// load-change-save of one workspace's document. A Tags value belongs to one
// thread.
#ifndef TOLVA_MODEL_TAG_H_
#define TOLVA_MODEL_TAG_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "helper/error.h"
#include "json/record.h"
#include "model/workspace.h"

namespace tolva::model {

// The one system tag: it marks the images that carry no user tag.
inline constexpr std::string_view kSystemTagUncategorized = "_system_tag_uncategorized";

// Failure texts.
inline constexpr std::string_view kTagNotFound = "tagが見つかりませんでした";
inline constexpr std::string_view kTagIdDoesNotExist = "The tag_id doesn't exist.";

// The kind of the failures with kTagIdDoesNotExist, which endpoints answer
// in their own way.
inline constexpr ErrorKind kNoSuchTagId{"no stored tag has this id"};

struct Tag {
  // A version-4 UUID, made once by CreateNewTag.
  std::string id;
  // Free text; may be empty and need not be unique.
  std::string name;
  bool favorite = false;
  // The group the tag belongs to; "" for none. Not checked against the
  // groups.
  std::string tag_group_id;

  static constexpr auto JsonFields() {
    return std::tuple(json::Field("Id", "tag_id", &Tag::id),
                      json::Field("Name", "name", &Tag::name),
                      json::Field("Favorite", "favorite", &Tag::favorite),
                      json::Field("TagGroupId", "tag_group_id", &Tag::tag_group_id));
  }
};

class Tags {
 public:
  explicit Tags(Workspace of_workspace) : workspace(std::move(of_workspace)) {}

  // Gives the workspace directory; not stored.
  Workspace workspace;
  // The tags in creation order; absent until a tag is created, and again
  // after DeleteTag has removed the last one; present and empty when read
  // from an empty array.
  std::optional<std::vector<Tag>> list;

  static constexpr auto JsonFields() {
    return std::tuple(json::Field("List", "tags", &Tags::list));
  }

  // The workspace directory joined with "tags.json".
  std::string TagsJsonPath() const;

  // Reads tags.json and decodes it into this value. Fails with the read
  // failure (kNotFound for a missing file) or the decoding failure; the tags
  // that could be decoded are kept, none for a text that is not JSON.
  [[nodiscard]] Status Load();

  // Load, as the start of a change (model/document_change.h): a missing or
  // damaged document is fine; one that could not be read fails.
  [[nodiscard]] Status LoadForChange();

  // Writes this value to tags.json. When the last Load found the document
  // present but unreadable or undecodable, that file is first kept aside
  // (model/damaged_document.h); a failure to do so is returned and nothing
  // is written.
  [[nodiscard]] Status Save();

  // The list as stored.
  const std::optional<std::vector<Tag>>& GetAllTags() const { return list; }

  // The first tag with this id (exact bytes); fails with kTagNotFound. The
  // pointer stays valid until the list next changes in length.
  [[nodiscard]] Result<Tag*> FindTagById(std::string_view tag_id);

  // The favourite tags in list order; absent when there is none.
  std::optional<std::vector<const Tag*>> GetFavoriteTags() const;

  // Appends a new tag with a fresh id, this name, not favourite and in no
  // group, and returns it. Fails only when the random source fails, the
  // list then unchanged. Does not save.
  [[nodiscard]] Result<Tag*> CreateNewTag(std::string_view name);

  // Renames the first tag with this id; fails with kTagIdDoesNotExist
  // (kind kNoSuchTagId). Does not save.
  [[nodiscard]] Status UpdateTag(std::string_view tag_id, std::string_view name);

  // Removes every tag with this id, keeping the order; the list becomes
  // absent when no tag remains, also when none had the id. Does not save.
  void DeleteTag(std::string_view tag_id);

  // Puts the first tag with this id into the group, leaving any earlier
  // group; fails with kTagIdDoesNotExist (kind kNoSuchTagId). The group is
  // not checked. Does not save.
  [[nodiscard]] Status AddGroupTag(std::string_view tag_id, std::string_view group_tag_id);

  // Takes every tag of this group out of it. Does not save.
  void RemoveGroupTag(std::string_view group_tag_id);

  // True for a system tag and for the id of a stored tag.
  bool IsValidTag(std::string_view tag_id) const;

 private:
  // Set by Load when tags.json exists but could not be read or decoded.
  bool damaged_document_ = false;
};

// A Tags value for the workspace with an absent list; nothing is read.
Tags NewTags(const Workspace& workspace);

// Changes the workspace's tag list with ChangeDocument (model/document_change.h):
// under the document's lock, loads it, applies `change` and saves it.
[[nodiscard]] Status ChangeTags(const Workspace& workspace,
                                const std::function<Status(Tags&)>& change);

// True when `tag_id` is a system tag, compared byte for byte.
bool IsSystemTag(std::string_view tag_id);

}  // namespace tolva::model

#endif  // TOLVA_MODEL_TAG_H_
