/*
 * Implements the Tags document: loading and saving through the shared damage-aware helpers, and
 * in-memory edits of the tag list. Lookups scan the list in order and compare ids byte for byte,
 * so the first match wins. The edits never write; ChangeTags runs load, change and save through
 * ChangeDocument. System tags exist only in a constant array, consulted by IsSystemTag and
 * IsValidTag.
 */
#include "model/tag.h"

#include <array>

#include "helper/optional_list.h"
#include "helper/path.h"
#include "helper/uuid.h"
#include "model/damaged_document.h"
#include "model/document_change.h"
#include "model/json_accessor.h"

namespace tolva::model {
namespace {

// A new system tag needs this array and its size grown; IsSystemTag scans every entry.
constexpr std::array<std::string_view, 1> kSystemTags = {kSystemTagUncategorized};

Error NoSuchTagIdError() {
  return Error::NotFound(std::string(kTagIdDoesNotExist)).WithKind(kNoSuchTagId);
}

}  // namespace

std::string Tags::TagsJsonPath() const { return helper::JoinPath(workspace.path, "tags.json"); }

Status Tags::Load() { return LoadNotingDamage(TagsJsonPath(), *this, damaged_document_); }

Status Tags::LoadForChange() {
  const Status loaded = Load();
  return UsableForChange(loaded, damaged_document_);
}

Status Tags::Save() { return SaveKeepingDamage(TagsJsonPath(), *this, damaged_document_); }

Result<Tag*> Tags::FindTagById(std::string_view tag_id) {
  if (list) {
    for (Tag& tag : *list) {
      if (tag.id == tag_id) return &tag;
    }
  }
  return std::unexpected(Error::NotFound(std::string(kTagNotFound)));
}

std::optional<std::vector<const Tag*>> Tags::GetFavoriteTags() const {
  std::optional<std::vector<const Tag*>> favorites;
  if (!list) return favorites;
  for (const Tag& tag : *list) {
    if (!tag.favorite) continue;
    if (!favorites) favorites.emplace();
    favorites->push_back(&tag);
  }
  return favorites;
}

Result<Tag*> Tags::CreateNewTag(std::string_view name) {
  Result<std::string> id = helper::NewUuidV4OrError();
  if (!id) return std::unexpected(id.error());
  // An absent list becomes present here, so a first tag turns absent into a one-element list.
  if (!list) list.emplace();
  list->push_back(Tag{std::move(*id), std::string(name), false, ""});
  // Points into the vector; a later push_back may reallocate and leave this pointer dangling.
  return &list->back();
}

Status Tags::UpdateTag(std::string_view tag_id, std::string_view name) {
  Result<Tag*> tag = FindTagById(tag_id);
  if (!tag) {
    // The kTagNotFound failure of FindTagById is replaced, so callers see kTagIdDoesNotExist with
    // kind kNoSuchTagId.
    return std::unexpected(NoSuchTagIdError());
  }
  (*tag)->name = name;
  return OkStatus();
}

void Tags::DeleteTag(std::string_view tag_id) {
  // Example: a present empty list with DeleteTag("x") becomes absent; a list of "a" and "b" with
  // DeleteTag("a") keeps "b".
  helper::RemoveAllLeavingAbsentWhenEmpty(list, [&](const Tag& tag) { return tag.id == tag_id; });
}

Status Tags::AddGroupTag(std::string_view tag_id, std::string_view group_tag_id) {
  Result<Tag*> tag = FindTagById(tag_id);
  if (!tag) {
    return std::unexpected(NoSuchTagIdError());
  }
  (*tag)->tag_group_id = group_tag_id;
  return OkStatus();
}

void Tags::RemoveGroupTag(std::string_view group_tag_id) {
  if (!list) return;
  for (Tag& tag : *list) {
    // The tag stays in the list; only its membership is set to "", meaning none.
    if (tag.tag_group_id == group_tag_id) tag.tag_group_id.clear();
  }
}

bool Tags::IsValidTag(std::string_view tag_id) const {
  // Checked first, so a system tag is valid even when the list is absent.
  if (IsSystemTag(tag_id)) return true;
  if (!list) return false;
  for (const Tag& tag : *list) {
    if (tag.id == tag_id) return true;
  }
  return false;
}

Tags NewTags(const Workspace& workspace) { return Tags(workspace); }

Status ChangeTags(const Workspace& workspace, const std::function<Status(Tags&)>& change) {
  Tags tags = NewTags(workspace);
  return ChangeDocument(tags, tags.TagsJsonPath(), change);
}

bool IsSystemTag(std::string_view tag_id) {
  for (std::string_view system_tag : kSystemTags) {
    if (system_tag == tag_id) return true;
  }
  return false;
}

}  // namespace tolva::model
