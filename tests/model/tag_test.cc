/*
 * Tests Tags, the workspace's tag list in tags.json: loading a missing, empty, null or damaged
 * document, creating and changing tags in memory until Save, the uncategorized system tag that is
 * always valid but never stored, and ChangeTags, which loads, runs a change and saves with no
 * change lost under concurrency. TagsDocument and TagJson rebuild the exact bytes a save should
 * write, and KeptAside lists the copies a save makes of a damaged document. A read that fails is
 * treated apart from a damaged document: the change does not run and the file is left as it was.
 */
#include "model/tag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <regex>
#include <thread>

#include "support/failing_env.h"
#include "support/model_fixture.h"

namespace tolva::model {
namespace {

using testing::FailingReadEnv;
using testing::ReadWholeFile;
using testing::WriteWholeFile;

// 2024-01-02T03:04:05 in Tokyo, the fixture's time zone.
constexpr int64_t kNowUnixSeconds = 1704132245;

// Writes name and tag_group_id without escaping, so tests use names that need none; favorite is
// written as a bare true or false.
std::string TagJson(const Tag& tag) {
  return "    {\n      \"tag_id\": \"" + tag.id + "\",\n      \"name\": \"" + tag.name +
         "\",\n      \"favorite\": " + (tag.favorite ? "true" : "false") +
         ",\n      \"tag_group_id\": \"" + tag.tag_group_id + "\"\n    }";
}

// The document bytes SaveJson writes for these tags.
std::string TagsDocument(const std::vector<Tag>& tags) {
  std::string document = "{\n  \"tags\": [\n";
  for (size_t i = 0; i < tags.size(); ++i) {
    document += TagJson(tags[i]) + (i + 1 < tags.size() ? ",\n" : "\n");
  }
  return document + "  ]\n}";
}

// The status of a creation, for a change function.
Status Created(const Result<Tag*>& created) {
  // Keeps only the error, so that a CreateNewTag call can be the result of a ChangeTags callback.
  if (!created) return std::unexpected(created.error());
  return OkStatus();
}

class TagsTest : public testing::ModelTest {
 protected:
  TagsTest() : workspace_{"ws-id", "ws", HomePath("workspace")} {
    std::filesystem::create_directory(workspace_.path);
  }

  std::string DocumentPath() const { return workspace_.path + "/tags.json"; }
  std::string Document() const { return ReadWholeFile(DocumentPath()); }

  // A Tags value loaded from the current document.
  Tags Loaded() {
    Tags tags = NewTags(workspace_);
    // Load's status is ignored, so a missing or damaged document still gives a usable Tags.
    static_cast<void>(tags.Load());
    return tags;
  }

  // The names in the workspace directory that begin with "tags.json.".
  std::vector<std::string> KeptAside() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(workspace_.path)) {
      const std::string name = entry.path().filename().string();
      // The prefix includes its dot, so tags.json itself is not listed.
      if (name.starts_with("tags.json.")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  Workspace workspace_;
};

TEST_F(TagsTest, AWorkspaceWithoutTheDocument) {
  Tags tags = NewTags(workspace_);
  EXPECT_EQ(tags.TagsJsonPath(), DocumentPath());
  const Status loaded = tags.Load();
  ASSERT_FALSE(loaded);
  // A missing file is NotFound, and both the full list and the favourites are absent, not empty.
  EXPECT_TRUE(loaded.error().IsNotFound());
  EXPECT_FALSE(tags.GetAllTags());
  EXPECT_FALSE(tags.GetFavoriteTags());
  // The system tag is valid with no document at all.
  EXPECT_TRUE(tags.IsValidTag(kSystemTagUncategorized));
  const Result<Tag*> found = tags.FindTagById("any");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message(), "tagが見つかりませんでした");

  const Result<Tag*> created = tags.CreateNewTag("夏");
  ASSERT_TRUE(created);
  const Tag tag = **created;
  EXPECT_TRUE(std::regex_match(
      tag.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << tag.id;
  EXPECT_EQ(tag.name, "夏");
  EXPECT_FALSE(tag.favorite);
  EXPECT_EQ(tag.tag_group_id, "");
  EXPECT_FALSE(std::filesystem::exists(DocumentPath())) << "CreateNewTag does not save";
  ASSERT_TRUE(tags.Save());
  EXPECT_EQ(Document(), TagsDocument({tag}));
  EXPECT_EQ(KeptAside(), std::vector<std::string>{}) << "a missing document is simply created";
}

TEST_F(TagsTest, ChangesKeepTheOrderAndActOnTheRightTags) {
  Tags tags = NewTags(workspace_);
  std::vector<std::string> ids;
  // Names may repeat or be empty; each creation gets its own id.
  for (const char* name : {"a", "", "a", "d"}) ids.push_back((*tags.CreateNewTag(name))->id);
  EXPECT_NE(ids[0], ids[2]) << "equal names, distinct ids";

  ASSERT_TRUE(tags.UpdateTag(ids[2], "c"));
  ASSERT_TRUE(tags.AddGroupTag(ids[0], "g1"));
  ASSERT_TRUE(tags.AddGroupTag(ids[1], "g1"));
  ASSERT_TRUE(tags.AddGroupTag(ids[3], "g1"));
  ASSERT_TRUE(tags.AddGroupTag(ids[3], "g2")) << "moves to the new group";
  (*tags.FindTagById(ids[3]))->favorite = true;
  (*tags.FindTagById(ids[1]))->favorite = true;
  // Ids must match exactly: dropping the first character or adding a trailing space makes an id
  // unknown.
  for (const Status& refused :
       {tags.UpdateTag("unknown", "x"), tags.AddGroupTag("unknown", "g1"),
        tags.UpdateTag(ids[0].substr(1), "x"), tags.AddGroupTag(ids[0] + " ", "g1")}) {
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "The tag_id doesn't exist.");
  }
  ASSERT_TRUE(tags.Save());
  std::vector<Tag> expected = {{ids[0], "a", false, "g1"},
                               {ids[1], "", true, "g1"},
                               {ids[2], "c", false, ""},
                               {ids[3], "d", true, "g2"}};
  EXPECT_EQ(Document(), TagsDocument(expected));

  Tags reloaded = Loaded();
  const auto favorites = reloaded.GetFavoriteTags();
  ASSERT_TRUE(favorites);
  ASSERT_EQ(favorites->size(), 2u);
  // Favourites come back in list order, not in the order they were marked: ids[3] was marked
  // before ids[1].
  EXPECT_EQ((*favorites)[0]->id, ids[1]);
  EXPECT_EQ((*favorites)[1]->id, ids[3]);

  reloaded.RemoveGroupTag("no such group");
  // Removing group g1 clears it from each tag that had it, leaves g2 in place, and an unknown
  // group changes nothing.
  reloaded.RemoveGroupTag("g1");
  reloaded.DeleteTag(ids[2]);
  reloaded.DeleteTag("unknown");
  ASSERT_TRUE(reloaded.Save());
  expected[0].tag_group_id = expected[1].tag_group_id = "";
  EXPECT_EQ(Document(), TagsDocument({expected[0], expected[1], expected[3]}));
  // Only the deleted tag stops being valid.
  for (const std::string& id : ids) EXPECT_EQ(reloaded.IsValidTag(id), id != ids[2]) << id;
}

TEST_F(TagsTest, TheFirstTagWithAnIdIsChangedAndEveryOneIsDeleted) {
  WriteWholeFile(DocumentPath(),
                 R"({"tags": [{"tag_id": "x", "name": "one"}, {"tag_id": "y", "name": "two"},
                              {"tag_id": "x", "name": "three"}], "unknown": 1})");
  Tags tags = Loaded();
  // With two tags sharing id x, both changes reach only the first of them.
  ASSERT_TRUE(tags.UpdateTag("x", "renamed"));
  ASSERT_TRUE(tags.AddGroupTag("x", "g"));
  EXPECT_EQ((*tags.FindTagById("x"))->name, "renamed");
  EXPECT_EQ(tags.GetAllTags()->at(2).name, "three");
  EXPECT_EQ(tags.GetAllTags()->at(2).tag_group_id, "");
  // DeleteTag removes both copies, and the unknown top-level key is not written back.
  tags.DeleteTag("x");
  ASSERT_TRUE(tags.Save());
  EXPECT_EQ(Document(), TagsDocument({{"y", "two", false, ""}}));
}

TEST_F(TagsTest, AbsentAndEmptyLists) {
  // An empty array stays [] unless a delete runs, even one that finds nothing; a missing document,
  // null or a missing key saves as null; "TAGS" is read as tags, so the key matches without regard
  // to case; missing tag fields save as their defaults.
  static const struct {
    const char* stored;  // nullptr: no document
    bool delete_unknown;
    const char* saved;
  } kCases[] = {
      {nullptr, true, "{\n  \"tags\": null\n}"},
      {R"({"tags": []})", false, "{\n  \"tags\": []\n}"},
      {R"({"tags": []})", true, "{\n  \"tags\": null\n}"},
      {R"({"tags": null})", false, "{\n  \"tags\": null\n}"},
      {R"({})", false, "{\n  \"tags\": null\n}"},
      {R"({"TAGS": [], "other": {}})", false, "{\n  \"tags\": []\n}"},
      {R"({"tags": [{"tag_id": "only"}]})", false,
       "{\n  \"tags\": [\n    {\n      \"tag_id\": \"only\",\n      \"name\": \"\",\n      "
       "\"favorite\": false,\n      \"tag_group_id\": \"\"\n    }\n  ]\n}"},
  };
  for (const auto& c : kCases) {
    std::filesystem::remove(DocumentPath());
    if (c.stored != nullptr) WriteWholeFile(DocumentPath(), c.stored);
    const std::string label = c.stored != nullptr ? c.stored : "no document";
    Tags tags = NewTags(workspace_);
    // Load succeeds exactly when the file exists, whatever it holds here.
    EXPECT_EQ(static_cast<bool>(tags.Load()), c.stored != nullptr) << label;
    if (c.delete_unknown) tags.DeleteTag("unknown");
    ASSERT_TRUE(tags.Save()) << label;
    EXPECT_EQ(Document(), c.saved) << label;
  }

  // Deleting the last tag leaves null, which loads as a list without tags.
  Tags tags = Loaded();
  tags.DeleteTag("only");
  ASSERT_TRUE(tags.Save());
  EXPECT_EQ(Document(), "{\n  \"tags\": null\n}");
  Tags reloaded = NewTags(workspace_);
  // Loading null succeeds, yet the list stays absent.
  ASSERT_TRUE(reloaded.Load());
  EXPECT_FALSE(reloaded.GetAllTags());
}

TEST_F(TagsTest, SystemTags) {
  // Only the exact lower-case spelling is the system tag; other cases, added spaces and shortened
  // forms are not, and with no document they are not valid either.
  static const struct {
    const char* id;
    bool system;
  } kCases[] = {
      {"_system_tag_uncategorized", true},
      {"_SYSTEM_TAG_UNCATEGORIZED", false},
      {"_system_tag_Uncategorized", false},
      {" _system_tag_uncategorized", false},
      {"_system_tag_uncategorized ", false},
      {"_system_tag_uncategorize", false},
      {"_system_tag_", false},
      {"", false},
  };
  Tags without_document = NewTags(workspace_);
  for (const auto& c : kCases) {
    EXPECT_EQ(IsSystemTag(c.id), c.system) << c.id;
    EXPECT_EQ(without_document.IsValidTag(c.id), c.system) << c.id;
  }

  // A stored tag may carry the upper-case spelling; the system tag itself
  // has no record to find, rename, favour or group.
  WriteWholeFile(DocumentPath(), R"({"tags": [{"tag_id": "_SYSTEM_TAG_UNCATEGORIZED"}]})");
  Tags tags = Loaded();
  // The upper-case id is valid only because it is stored as a user tag.
  EXPECT_TRUE(tags.IsValidTag("_SYSTEM_TAG_UNCATEGORIZED"));
  EXPECT_FALSE(IsSystemTag("_SYSTEM_TAG_UNCATEGORIZED"));
  EXPECT_TRUE(tags.IsValidTag(kSystemTagUncategorized));
  // The system tag has no record: finding, renaming and grouping it fail, and deleting it changes
  // nothing.
  EXPECT_FALSE(tags.FindTagById(kSystemTagUncategorized));
  EXPECT_FALSE(tags.UpdateTag(kSystemTagUncategorized, "x"));
  EXPECT_FALSE(tags.AddGroupTag(kSystemTagUncategorized, "g"));
  tags.DeleteTag(kSystemTagUncategorized);
  ASSERT_TRUE(tags.Save());
  EXPECT_EQ(Document(), TagsDocument({{"_SYSTEM_TAG_UNCATEGORIZED", "", false, ""}}))
      << "never stored";
}

TEST_F(TagsTest, ADamagedDocumentReadsAsWhatCouldBeDecodedAndIsKeptAsideByTheNextSave) {
  // Sets the time used in the name of the kept-aside file; the name shows whole seconds, so the
  // 5000 ns do not appear in it.
  env_.SetNow(helper::LocalTimestamp(kNowUnixSeconds, 5000));
  // Every stored text fails to load; tags_read is the number of tags the partial decode still
  // yields.
  static const struct {
    const char* stored;
    size_t tags_read;
  } kCases[] = {
      {"{not json", 0},
      {"", 0},
      {"\x89PNG\r\n\x1a\n", 0},
      {R"({"tags": "none"})", 0},
      // A wrongly typed field leaves the rest of the tag, but saving it would
      // still drop what the user had in that field.
      {R"({"tags": [{"tag_id": 7, "name": "kept"}]})", 1},
  };
  for (const auto& c : kCases) {
    std::filesystem::remove_all(workspace_.path);
    std::filesystem::create_directory(workspace_.path);
    WriteWholeFile(DocumentPath(), c.stored);
    Tags tags = NewTags(workspace_);
    EXPECT_FALSE(tags.Load()) << c.stored;
    // An absent list counts as zero tags.
    EXPECT_EQ(tags.GetAllTags() ? tags.GetAllTags()->size() : 0, c.tags_read) << c.stored;
    EXPECT_TRUE(tags.IsValidTag(kSystemTagUncategorized));
    EXPECT_EQ(Document(), c.stored) << "reading changes nothing";

    const Tag created = **tags.CreateNewTag("new");
    ASSERT_TRUE(tags.Save()) << c.stored;
    // The first save after a damaged load renames the old file to tags.json.damaged-<local time>
    // and then writes a new document.
    EXPECT_EQ(KeptAside(), std::vector<std::string>{"tags.json.damaged-20240102T030405"});
    EXPECT_EQ(ReadWholeFile(DocumentPath() + ".damaged-20240102T030405"), c.stored);
    // The partly decoded tag keeps its name, but its id is empty because 7 was not a string.
    EXPECT_EQ(Document(), c.tags_read == 0 ? TagsDocument({created})
                                           : TagsDocument({{"", "kept", false, ""}, created}));

    // The new document is sound: later saves replace it in place.
    ASSERT_TRUE(tags.Save());
    Tags again = Loaded();
    ASSERT_TRUE(again.Save());
    // The sound document is not moved aside again, so exactly one copy remains.
    EXPECT_EQ(KeptAside().size(), 1u) << c.stored;
  }
}

TEST_F(TagsTest, DamagedDocumentsOfTheSameSecondAreAllKept) {
  env_.SetNow(helper::LocalTimestamp(kNowUnixSeconds, 0));
  for (int i = 0; i < 3; ++i) {
    WriteWholeFile(DocumentPath(), "damaged " + std::to_string(i));
    Tags tags = Loaded();
    ASSERT_TRUE(tags.Save());
  }
  // Later copies within the same second get -1 and -2 suffixes instead of overwriting the first.
  EXPECT_EQ(KeptAside(), (std::vector<std::string>{"tags.json.damaged-20240102T030405",
                                                   "tags.json.damaged-20240102T030405-1",
                                                   "tags.json.damaged-20240102T030405-2"}));
  EXPECT_EQ(ReadWholeFile(DocumentPath() + ".damaged-20240102T030405-2"), "damaged 2");
  // None of the damaged texts held tags, so the final document is null.
  EXPECT_EQ(Document(), "{\n  \"tags\": null\n}");
}

// A document that could not be read is not a damaged one: what it holds is
// unknown, so a change fails and the file stays as it was.
TEST_F(TagsTest, AChangeAfterAFailedReadFailsAndLeavesTheDocument) {
  constexpr char kStored[] = R"({"tags": [{"tag_id": "kept", "name": "k"}]})";
  // Each errno value must come back as kIOError and block the change.
  for (const int error : {EIO, EMFILE, EACCES}) {
    SCOPED_TRACE(error);
    WriteWholeFile(DocumentPath(), kStored);
    {
      FailingReadEnv failing(env_, DocumentPath(), error);
      helper::ScopedEnvOverride override(failing);
      // ChangeTags must stop after the failed read, before it calls this function.
      const Status changed = ChangeTags(workspace_, [](Tags& tags) -> Status {
        ADD_FAILURE() << "the change must not run";
        return tags.UpdateTag("kept", "lost");
      });
      ASSERT_FALSE(changed);
      EXPECT_EQ(changed.error().code(), ErrorCode::kIOError);
    }
    EXPECT_EQ(Document(), kStored);
    // The unread file is neither rewritten nor moved aside.
    EXPECT_EQ(KeptAside(), std::vector<std::string>{});
    // Once the file reads again, changes go on from what it holds.
    ASSERT_TRUE(ChangeTags(workspace_, [](Tags& tags) { return tags.UpdateTag("kept", "k2"); }));
    EXPECT_EQ(Loaded().GetAllTags()->front().name, "k2");
  }
  // A directory where the document should be cannot be read either.
  std::filesystem::remove(DocumentPath());
  std::filesystem::create_directory(DocumentPath());
  // The directory is neither removed nor moved aside, and the change fails.
  EXPECT_FALSE(ChangeTags(workspace_, [](Tags&) { return OkStatus(); }));
  EXPECT_TRUE(std::filesystem::is_directory(DocumentPath()));
  EXPECT_EQ(KeptAside(), std::vector<std::string>{});
}

TEST_F(TagsTest, AChangeOfADamagedDocumentKeepsItAside) {
  env_.SetNow(helper::LocalTimestamp(kNowUnixSeconds, 0));
  WriteWholeFile(DocumentPath(), "{damaged");
  // The change sees a Tags with nothing decoded and adds one tag; the save first moves the damaged
  // bytes aside.
  ASSERT_TRUE(ChangeTags(workspace_, [](Tags& tags) -> Status {
    EXPECT_FALSE(tags.GetAllTags()) << "nothing decoded";
    return Created(tags.CreateNewTag("t"));
  }));
  EXPECT_EQ(ReadWholeFile(DocumentPath() + ".damaged-20240102T030405"), "{damaged");
  EXPECT_EQ(Loaded().GetAllTags()->size(), 1u);
}

// Refuses to rename anything; the rest goes to the test Env.
class NoRenameEnv : public helper::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  // Every rename fails, so a save that must move a damaged document aside cannot do so.
  Status RenameFile(const std::string& from, const std::string&) override {
    return std::unexpected(Error::IOError("rename " + from + ": refused"));
  }
};

TEST_F(TagsTest, WhenTheDamagedDocumentCannotBeKeptNothingIsWritten) {
  WriteWholeFile(DocumentPath(), "{damaged");
  Tags tags = Loaded();
  static_cast<void>(tags.CreateNewTag("t"));
  NoRenameEnv no_rename(env_);
  helper::ScopedEnvOverride override(no_rename);
  // The save fails without writing: the damaged file is neither replaced nor copied.
  const Status saved = tags.Save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(Document(), "{damaged");
  EXPECT_EQ(KeptAside(), std::vector<std::string>{});
}

TEST_F(TagsTest, ChangesUnderTheDocumentLockAreNotLost) {
  constexpr int kThreads = 8;
  constexpr int kTagsEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kTagsEach; ++i) {
        // Each call loads, changes and saves, so a lost race would overwrite another thread's new
        // tag.
        ASSERT_TRUE(ChangeTags(workspace_, [&](Tags& tags) {
          return Created(tags.CreateNewTag(std::to_string(t) + "-" + std::to_string(i)));
        }));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const Tags tags = Loaded();
  ASSERT_TRUE(tags.GetAllTags());
  // 8 threads × 25 tags = 200 tags, so every change survived.
  EXPECT_EQ(tags.GetAllTags()->size(), static_cast<size_t>(kThreads * kTagsEach));
}

}  // namespace
}  // namespace tolva::model
