/*
 * Tests TagGroups: with no document the list is absent, new groups get random version-4 ids in
 * memory and reach tag_groups.json only on Save, updates change the first group with an id while
 * deletes remove every group with it, and an emptied list is written as null. GroupsDocument
 * rebuilds the expected bytes so that each save can be compared exactly; it escapes nothing, so
 * the names used must need no escaping. The save that follows a damaged load first moves the old
 * file aside under a name stamped with the local time.
 */
#include "model/tag_group.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/model_fixture.h"

namespace tolva::model {
namespace {

using testing::ReadWholeFile;
using testing::WriteWholeFile;

// The document bytes SaveJson writes for these groups.
std::string GroupsDocument(const std::vector<TagGroup>& groups) {
  std::string document = "{\n  \"tag_groups\": [\n";
  for (size_t i = 0; i < groups.size(); ++i) {
    document += "    {\n      \"tag_group_id\": \"" + groups[i].id + "\",\n      \"name\": \"" +
                groups[i].name + "\"\n    }" + (i + 1 < groups.size() ? ",\n" : "\n");
  }
  return document + "  ]\n}";
}

class TagGroupsTest : public testing::ModelTest {
 protected:
  TagGroupsTest() : workspace_{"ws-id", "ws", HomePath("workspace")} {
    std::filesystem::create_directory(workspace_.path);
  }

  std::string DocumentPath() const { return workspace_.path + "/tag_groups.json"; }
  std::string Document() const { return ReadWholeFile(DocumentPath()); }

  // Load's status is ignored, so a missing or damaged document still gives a usable TagGroups.
  TagGroups Loaded() {
    TagGroups groups = NewTagGroups(workspace_);
    static_cast<void>(groups.Load());
    return groups;
  }

  Workspace workspace_;
};

TEST_F(TagGroupsTest, CreateRenameDeleteAndTheDocumentBytes) {
  TagGroups groups = NewTagGroups(workspace_);
  EXPECT_EQ(groups.TagGroupsJsonPath(), DocumentPath());
  // No document yet: Load fails and the list is absent.
  ASSERT_FALSE(groups.Load());
  EXPECT_FALSE(groups.GetAllTagGroups());
  const Result<TagGroup*> missing = groups.FindTagGroupById("any");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "tag_groupが見つかりませんでした");

  std::vector<std::string> ids;
  // The repeated name gets a second group with its own id, so names need not be unique.
  for (const char* name : {"季節", "季節", "場所"}) {
    const Result<TagGroup*> created = groups.CreateNewTagGroup(name);
    ASSERT_TRUE(created);
    EXPECT_EQ((*created)->name, name);
    ids.push_back((*created)->id);
  }
  EXPECT_TRUE(std::regex_match(
      ids[0], std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_FALSE(std::filesystem::exists(DocumentPath())) << "nothing saved yet";
  // Renaming to an empty name is accepted.
  ASSERT_TRUE(groups.UpdateTagGroup(ids[1], ""));
  // An empty id matches nothing, and the system tag id is no group id either.
  for (const char* unknown : {"unknown", "", "_system_tag_uncategorized"}) {
    const Status refused = groups.UpdateTagGroup(unknown, "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "The tag_group_id doesn't exist.");
  }
  ASSERT_TRUE(groups.Save());
  EXPECT_EQ(Document(), GroupsDocument({{ids[0], "季節"}, {ids[1], ""}, {ids[2], "場所"}}));

  TagGroups reloaded = Loaded();
  EXPECT_EQ((*reloaded.FindTagGroupById(ids[2]))->name, "場所");
  reloaded.DeleteTagGroup(ids[1]);
  // Deleting an unknown id changes nothing.
  reloaded.DeleteTagGroup("unknown");
  ASSERT_TRUE(reloaded.Save());
  EXPECT_EQ(Document(), GroupsDocument({{ids[0], "季節"}, {ids[2], "場所"}}));
  reloaded.DeleteTagGroup(ids[0]);
  reloaded.DeleteTagGroup(ids[2]);
  ASSERT_TRUE(reloaded.Save());
  // After the last group is deleted the list is written as null, and loading null succeeds with an
  // absent list.
  EXPECT_EQ(Document(), "{\n  \"tag_groups\": null\n}");
  TagGroups emptied = NewTagGroups(workspace_);
  ASSERT_TRUE(emptied.Load());
  EXPECT_FALSE(emptied.GetAllTagGroups());
}

TEST_F(TagGroupsTest, DuplicateIdsAndAbsentOrEmptyLists) {
  WriteWholeFile(DocumentPath(),
                 R"({"tag_groups": [{"tag_group_id": "x", "name": "one"},
                                    {"tag_group_id": "x", "name": "two"}], "tags": []})");
  TagGroups groups = Loaded();
  // Only the first of the two groups with id x is renamed; the second keeps its name.
  ASSERT_TRUE(groups.UpdateTagGroup("x", "first"));
  EXPECT_EQ(groups.GetAllTagGroups()->at(1).name, "two");
  groups.DeleteTagGroup("x");
  EXPECT_FALSE(groups.GetAllTagGroups()) << "every group with the id goes";

  // An empty list read from disk is written back as [], but any delete, even of an unknown id,
  // turns it into null; a missing document or an explicit null saves as null, and unknown keys are
  // not written back.
  static const struct {
    const char* stored;  // nullptr: no document
    bool delete_unknown;
    const char* saved;
  } kCases[] = {
      {nullptr, true, "{\n  \"tag_groups\": null\n}"},
      {R"({"tag_groups": []})", false, "{\n  \"tag_groups\": []\n}"},
      {R"({"tag_groups": []})", true, "{\n  \"tag_groups\": null\n}"},
      {R"({"tag_groups": null, "x": 1})", false, "{\n  \"tag_groups\": null\n}"},
  };
  for (const auto& c : kCases) {
    const std::string label = c.stored != nullptr ? c.stored : "no document";
    std::filesystem::remove(DocumentPath());
    if (c.stored != nullptr) WriteWholeFile(DocumentPath(), c.stored);
    TagGroups loaded = NewTagGroups(workspace_);
    // Load succeeds exactly when a document exists.
    EXPECT_EQ(static_cast<bool>(loaded.Load()), c.stored != nullptr) << label;
    if (c.delete_unknown) loaded.DeleteTagGroup("unknown");
    ASSERT_TRUE(loaded.Save()) << label;
    EXPECT_EQ(Document(), c.saved) << label;
  }
}

TEST_F(TagGroupsTest, ADamagedDocumentIsKeptAsideByTheNextSave) {
  // The clock sets the time part of the name the damaged file is moved to.
  env_.SetNow(helper::LocalTimestamp(1704132245, 0));  // 2024-01-02T03:04:05 in Tokyo
  WriteWholeFile(DocumentPath(), R"({"tag_groups": [{"tag_group_id": "g", "name": )");
  TagGroups groups = NewTagGroups(workspace_);
  // A truncated document fails to load and yields no groups.
  EXPECT_FALSE(groups.Load());
  EXPECT_FALSE(groups.GetAllTagGroups());
  const TagGroup created = **groups.CreateNewTagGroup("new");
  ASSERT_TRUE(groups.Save());
  // The damaged bytes are moved under the .damaged- name before the new document is written.
  EXPECT_EQ(ReadWholeFile(DocumentPath() + ".damaged-20240102T030405"),
            R"({"tag_groups": [{"tag_group_id": "g", "name": )");
  EXPECT_EQ(Document(), GroupsDocument({created}));
}

}  // namespace
}  // namespace tolva::model
