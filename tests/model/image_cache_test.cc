// The image cache and the search: building from disk, absent versus empty
// lists, damaged entries, incremental updates that must match a fresh
// rebuild, paging and the tag searches.
#include "model/image_cache.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "model/image_lock.h"
#include "model/image_search.h"
#include "support/failing_env.h"
#include "support/model_fixture.h"

namespace tolva::model {
namespace {

using testing::FailingReadEnv;
using testing::WriteWholeFile;

// A system tag id. The sequences below put it on images like an ordinary tag, so its handling in
// the indexes is compared with a rebuild too.
constexpr char kUncategorized[] = "_system_tag_uncategorized";

// What the cache shows: every listing and index, by image id.
struct Snapshot {
  std::vector<std::string> all;     // newest first
  std::vector<std::string> listed;  // the unfiltered listing, newest first
  // For each tag carried by a cached image, the ids of that tag's list, newest first. Tags that no
  // image carries have no entry.
  std::map<std::string, std::vector<std::string>> by_tag;
  std::map<std::string, std::set<std::string>> by_group;  // entry order may differ
  // Each cached record's document text, which must equal the disk's.
  std::map<std::string, std::string> records;

  // The defaulted comparison checks all five members. A live cache and a rebuild must therefore
  // agree on every listing, index and document text.
  bool operator==(const Snapshot&) const = default;
};

// Walks the list newest first from offset 0 and turns each cursor key into an image id through
// ImageAt.
std::vector<std::string> Ids(const imageCache& cache, const TimeOrderedList& list) {
  std::vector<std::string> ids;
  for (auto cursor = list.NewestFirst(0); !cursor.Done(); cursor.Next()) {
    ids.push_back(cache.ImageAt(cursor.Key())->id);
  }
  return ids;
}

// Comparing the encoded text compares every field the encoder writes, without any field-by-field
// equality.
std::string Document(const Image& image) {
  return *json::EncodeJson(image, json::JsonWriter::Layout::kIndented);
}

// One workspace whose tags.json defines tags a, b and c. Each test starts and ends with the global
// image cache cleared.
class ImageCacheTest : public testing::ModelTest {
 public:  // the change steps of the table reach the fixture through a reference
  ImageCacheTest()
      : workspace_(
            std::make_shared<const Workspace>(Workspace{"ws-id", "ws", HomePath("workspace")})) {
    std::filesystem::create_directories(ImagesDir());
    WriteWholeFile(workspace_->path + "/tags.json",
                   R"({"tags": [{"tag_id": "a"}, {"tag_id": "b"}, {"tag_id": "c"}]})");
    // Cleared last, so the first access builds the cache from this workspace's files and not from
    // state left by an earlier test.
    Reset();
  }
  // The cache is global, so clearing it on exit keeps the next test from seeing this workspace.
  ~ImageCacheTest() override { Reset(); }

  static void Reset() { ResetImageCache(); }
  std::string ImagesDir() const { return workspace_->path + "/images"; }

  // Saves a new image created `age` seconds before a fixed moment, so that
  // lower ages are newer.
  std::string NewImageSaved(int age, std::vector<std::string> tags = {}) {
    Image image = NewImage(workspace_);
    // Ids run img1000, img1001, and so on. They are distinct within a test, but their order says
    // nothing about age.
    image.id = "img" + std::to_string(1000 + next_id_++);
    image.file_name = image.id;
    image.ext = "jpg";
    // created_at is 1700000000 minus age. For example, age 1 gives 1699999999, which is newer than
    // the 1699999998 of age 2.
    image.created_at = helper::Timestamp{1700000000 - age, 0, 0};
    // With no tags, the optional stays unset rather than holding an empty list.
    if (!tags.empty()) image.tags = std::vector<TagId>(tags.begin(), tags.end());
    EXPECT_TRUE(image.Save());
    return image.id;
  }

  // Loads the image from disk, applies `change` and saves it.
  void ChangeOnDisk(const std::string& id, const std::function<void(Image&)>& change) {
    // Reads the document through FindImageById, so the change starts from the disk's state and not
    // from the cached record.
    Result<Image> image = FindImageById(workspace_, id);
    ASSERT_TRUE(image) << id;
    change(*image);
    ASSERT_TRUE(image->Save()) << id;
  }

  // Changes the cached record in place, then saves it, as group changes do.
  void ChangeCached(const std::string& id, const std::function<void(Image&)>& change) {
    // The pointer into the cache is used after the lock's scope ends. Save is called there, which
    // depends on the record staying in the cache meanwhile.
    Image* cached;
    {
      ImageCacheLock lock(workspace_->id);
      Result<ImageCachePtr> cache = acquireImageCache(*workspace_);
      ASSERT_TRUE(cache && *cache);
      // Find returns the cache's own record, so the cache already holds the new values before the
      // save. The save must then bring the indexes in line with a record that has already changed.
      cached = (*cache)->Find(id);
      ASSERT_NE(cached, nullptr) << id;
      change(*cached);
    }
    ASSERT_TRUE(cached->Save()) << id;
  }

  // Reads every listing and index under the cache lock. A failed acquire marks the test failed and
  // returns an empty snapshot.
  Snapshot Take() {
    ImageCacheLock lock(workspace_->id);
    Snapshot snapshot;
    Result<ImageCachePtr> acquired = acquireImageCache(*workspace_);
    EXPECT_TRUE(acquired && *acquired);
    if (!acquired || *acquired == nullptr) return snapshot;
    imageCache& cache = **acquired;
    snapshot.all = Ids(cache, cache.SortedImages());
    snapshot.listed = Ids(cache, cache.GroupedSortedImages());
    for (const std::string& id : snapshot.all) {
      const Image& image = *cache.Find(id);
      snapshot.records[id] = Document(image);
      if (image.tags) {
        for (const TagId& tag : *image.tags) {
          // Each tag's list is read once, at the first image that carries it.
          if (!snapshot.by_tag.contains(tag.str()))
            snapshot.by_tag[tag.str()] = Ids(cache, *cache.TagImages(tag));
        }
      }
      if (!image.group_id.empty()) {
        // Members go into a set because GroupImages may list them in a different order than a
        // rebuild. Members reached again through other images are absorbed by the set.
        for (const Image* member : *cache.GroupImages(image.group_id)) {
          snapshot.by_group[image.group_id].insert(member->id);
        }
      }
    }
    return snapshot;
  }

  // The snapshot of a cache rebuilt from disk.
  Snapshot Rebuilt() {
    // The live cache is thrown away here, so callers take the live snapshot first. The next
    // acquire builds from disk.
    Reset();
    return Take();
  }

  // The ids of a search's page; "null" for an absent page.
  std::string Search(std::vector<std::string> tags, std::string_view type, uint64_t page = 1) {
    ImageCacheLock lock(workspace_->id);
    Result<ImagePage> found = SearchImages(*workspace_, tags, type, page);
    if (!found) return "error: " + found.error().message();
    // An absent page is distinct from an empty one, which renders as "[]".
    if (!*found) return "null";
    std::string ids;
    for (const auto& image : **found) ids += (ids.empty() ? "" : " ") + image->id;
    return "[" + ids + "]";
  }

  WorkspaceHandle workspace_;
  int next_id_ = 0;
};

// Only *.image directories with a document that decodes become images. Other names are not listed,
// and each of the three damaged entries leaves a "skipped" line on standard output.
TEST_F(ImageCacheTest, BuildReadsImageEntriesOnlyAndSkipsDamagedOnes) {
  const std::string newest = NewImageSaved(1, {"a"});
  const std::string older = NewImageSaved(2);
  WriteWholeFile(ImagesDir() + "/misc", "a stray file");
  std::filesystem::create_directory(ImagesDir() + "/misc.d");
  std::filesystem::create_directory(ImagesDir() + "/misc.imagex");
  WriteWholeFile(ImagesDir() + "/misc.imagex/imageinfo.json", R"({"image_id": "x"})");
  // Remains of failed imports: a directory without document, one that does
  // not decode, and a file named like an image directory.
  std::filesystem::create_directory(ImagesDir() + "/empty.image");
  std::filesystem::create_directory(ImagesDir() + "/bad.image");
  WriteWholeFile(ImagesDir() + "/bad.image/imageinfo.json", "{\"width\": ");
  WriteWholeFile(ImagesDir() + "/file.image", "");

  // Cleared so that the next search rebuilds with the damaged entries present while its output is
  // captured.
  Reset();
  ::testing::internal::CaptureStdout();
  const std::string listed = Search({}, "");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(listed, "[" + newest + " " + older + "]");
  for (const char* entry : {"bad.image", "empty.image", "file.image"}) {
    EXPECT_NE(out.find("tolva: image cache of workspace ws-id: skipped " + std::string(entry)),
              std::string::npos)
        << out;
  }
  EXPECT_EQ(Search({"a"}, "or"), "[" + newest + "]");
  // The damaged entry is still no image.
  EXPECT_FALSE(FindImageById(workspace_, "bad"));
}

// A rebuild that hits an I/O error returns it and leaves the previous cache in place. Only once
// the cache is cleared does a search meet the failure.
TEST_F(ImageCacheTest, AReadFailureFailsTheRebuildAndKeepsTheOldCache) {
  const std::string id = NewImageSaved(1);
  EXPECT_EQ(Search({}, ""), "[" + id + "]");
  // Fails reads of just this image's document, so the rebuild fails partway.
  FailingReadEnv failing(env_, ImagesDir() + "/" + id + ".image/imageinfo.json");
  helper::ScopedEnvOverride override(failing);
  const Status rebuilt = workspace_->RefleshCache();
  ASSERT_FALSE(rebuilt);
  EXPECT_EQ(rebuilt.error().code(), ErrorCode::kIOError);
  EXPECT_EQ(Search({}, ""), "[" + id + "]") << "the old cache stays";
  Reset();
  // With no cache left, the search rebuilds, meets the same failing read and reports the rebuild's
  // own message.
  EXPECT_EQ(Search({}, ""), "error: " + rebuilt.error().message());
}

TEST_F(ImageCacheTest, AbsentAndEmptyLists) {
  // No images directory: an empty list, and the log line at each attempt.
  std::filesystem::remove_all(ImagesDir());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Search({}, ""), "[]");
  EXPECT_EQ(Search({"a"}, "or"), "[]");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[LOG] delete image cache workspace.Id=ws-id\n"
            "[LOG] delete image cache workspace.Id=ws-id\n");
  {
    ImageCacheLock lock(workspace_->id);
    EXPECT_FALSE(isImageCacheExist(*workspace_));
  }
  // An images directory without images: the listing is absent.
  std::filesystem::create_directory(ImagesDir());
  // An images directory that exists but holds no images answers "null" instead, for the listing
  // and for a tag search alike.
  EXPECT_EQ(Search({}, ""), "null");
  EXPECT_EQ(Search({"a"}, "or"), "null");
  // After the only image carrying a tag loses it, the tag has no list.
  const std::string id = NewImageSaved(1, {"a"});
  EXPECT_EQ(Search({"a"}, "and"), "[" + id + "]");
  ChangeOnDisk(id, [](Image& image) { image.RemoveTag("a"); });
  // Removing the tag from its last holder drops the tag's list altogether, so TagImages returns
  // null rather than an empty list.
  EXPECT_EQ(Search({"a"}, "and"), "null");
  {
    ImageCacheLock lock(workspace_->id);
    EXPECT_EQ((*acquireImageCache(*workspace_))->TagImages("a"), nullptr);
  }
}

// A record handed out by FindShared takes in the fields of a later save made through a separate
// copy of the image.
TEST_F(ImageCacheTest, ARecordSavedByACallerIsCopiedIntoTheCachedOne) {
  const std::string id = NewImageSaved(1);
  std::shared_ptr<Image> handed_out;
  {
    ImageCacheLock lock(workspace_->id);
    handed_out = (*acquireImageCache(*workspace_))->FindShared(id);
  }
  ChangeOnDisk(id, [](Image& image) { image.memo = "later save wins"; });
  ImageCacheLock lock(workspace_->id);
  EXPECT_EQ(handed_out->memo, "later save wins");
  // After that copy, the cached record still points at the cache's own workspace.
  EXPECT_EQ(handed_out->workspace, (*acquireImageCache(*workspace_))->workspace());
}

// Each sequence of changes, applied through saves, must leave the cache
// showing what a rebuild from disk shows, after every step.
TEST_F(ImageCacheTest, IncrementalUpdatesMatchARebuild) {
  using Step = std::function<void(ImageCacheTest&, std::vector<std::string>&)>;
  const auto add = [](int age, std::vector<std::string> tags) -> Step {
    return [=](ImageCacheTest& t, std::vector<std::string>& ids) {
      ids.push_back(t.NewImageSaved(age, tags));
    };
  };
  const auto tag = [](size_t image, const char* tag_id) -> Step {
    return [=](ImageCacheTest& t, std::vector<std::string>& ids) {
      // AddTag must report success in every step that uses this.
      t.ChangeOnDisk(ids[image], [&](Image& i) { ASSERT_TRUE(i.AddTag(tag_id)); });
    };
  };
  const auto untag = [](size_t image, const char* tag_id) -> Step {
    return [=](ImageCacheTest& t, std::vector<std::string>& ids) {
      t.ChangeOnDisk(ids[image], [&](Image& i) { i.RemoveTag(tag_id); });
    };
  };
  // Puts the images into group g in the cache, the first as thumbnail, and
  // saves them in order.
  const auto group = [](std::vector<size_t> members) -> Step {
    return [=](ImageCacheTest& t, std::vector<std::string>& ids) {
      for (size_t n = 0; n < members.size(); ++n) {
        t.ChangeCached(ids[members[n]], [&](Image& i) {
          i.group_id = "g";
          // Positions start at 1 in the order given. For example, group({1, 0}) puts the second
          // image at 1 as thumbnail and the first image at 2.
          i.sort_of_group = static_cast<int64_t>(n + 1);
          i.is_group_thumb_nail = n == 0;
        });
      }
    };
  };
  // The old flag is cleared before the new one is set, so between the two saves the group has no
  // thumbnail at all.
  const auto thumbnail = [](size_t from, size_t to) -> Step {
    return [=](ImageCacheTest& t, std::vector<std::string>& ids) {
      t.ChangeCached(ids[from], [](Image& i) { i.is_group_thumb_nail = false; });
      t.ChangeCached(ids[to], [](Image& i) { i.is_group_thumb_nail = true; });
    };
  };
  // Takes the images out of their group, saving them in this order.
  const auto ungroup = [](std::vector<size_t> members) -> Step {
    return [=](ImageCacheTest& t, std::vector<std::string>& ids) {
      for (size_t member : members) {
        t.ChangeCached(ids[member], [](Image& i) {
          i.group_id.clear();
          i.sort_of_group = 0;
          i.is_group_thumb_nail = false;
        });
      }
    };
  };
  // Flags, through the disk, an image that is in no group. The listing still includes it because
  // its group id is empty.
  const auto flag_without_group = [](size_t image) -> Step {
    return [=](ImageCacheTest& t, std::vector<std::string>& ids) {
      t.ChangeOnDisk(ids[image], [](Image& i) { i.is_group_thumb_nail = true; });
    };
  };
  const struct {
    const char* label;
    std::vector<Step> steps;
  } kSequences[] = {
      {"imports, newest and older than the rest",
       {add(5, {}), add(1, {"a"}), add(9, {"a", "b"}), add(3, {kUncategorized})}},
      {"tags added and removed",
       {add(5, {"a"}), add(4, {}), tag(1, "b"), tag(0, "b"), untag(0, "a"), untag(1, "b"),
        tag(1, kUncategorized), tag(1, "a")}},
      {"grouping leaves only the thumbnail listed",
       {add(5, {"a"}), add(4, {"a"}), add(3, {}), group({1, 0})}},
      {"the thumbnail moves",
       {add(5, {}), add(4, {}), add(3, {}), group({0, 1, 2}), thumbnail(0, 2)}},
      {"dissolving with the former thumbnail saved last",
       {add(5, {}), add(4, {}), add(3, {}), group({0, 1, 2}), ungroup({1, 2, 0})}},
      {"dissolving with the thumbnail saved first",
       {add(5, {}), add(4, {}), group({0, 1}), ungroup({0, 1})}},
      {"a flagged image outside any group", {add(5, {}), flag_without_group(0)}},
      {"a group that loses its thumbnail flag shows nowhere",
       {add(5, {}), add(4, {}), group({0, 1}),
        [](ImageCacheTest& t, std::vector<std::string>& ids) {
          // Only the flag is cleared and the group stays, so none of its members is listed.
          t.ChangeCached(ids[0], [](Image& i) { i.is_group_thumb_nail = false; });
        }}},
      {"imports after a group",
       {add(5, {"a"}), add(4, {}), group({0, 1}), add(1, {"a"}), add(6, {})}},
  };
  for (const auto& sequence : kSequences) {
    SCOPED_TRACE(sequence.label);
    // Each sequence starts from an empty images directory and an empty cache. next_id_ keeps
    // counting, so no id repeats across sequences.
    std::filesystem::remove_all(ImagesDir());
    std::filesystem::create_directory(ImagesDir());
    Reset();
    std::vector<std::string> ids;
    for (size_t n = 0; n < sequence.steps.size(); ++n) {
      SCOPED_TRACE("after step " + std::to_string(n + 1));
      sequence.steps[n](*this, ids);
      // Taken before Rebuilt, which discards the live cache. Each step's updates are therefore
      // applied to a cache freshly built after the previous step.
      const Snapshot live = Take();
      EXPECT_EQ(live, Rebuilt());
      // The listing rule holds exactly.
      std::vector<std::string> expected_listed;
      // The listing rule, checked against disk. An image is listed when it has no group or is its
      // group's thumbnail, in the full list's newest-first order.
      for (const std::string& id : live.all) {
        const Image image = *FindImageById(workspace_, id);
        if (image.group_id.empty() || image.is_group_thumb_nail) expected_listed.push_back(id);
      }
      EXPECT_EQ(live.listed, expected_listed);
    }
  }
}

// Pages hold 100 images, so 250 images give pages of 100, 100 and 50. Page 4, and UINT64_MAX where
// a page-times-100 offset would overflow, both give an empty list and not null.
TEST_F(ImageCacheTest, PagesOfAHundred) {
  std::vector<std::string> newest_first;
  for (int age = 0; age < 250; ++age) newest_first.push_back(NewImageSaved(age, {"a"}));
  const auto page_of = [&](size_t begin, size_t end) {
    std::string ids;
    for (size_t i = begin; i < end; ++i) ids += (ids.empty() ? "" : " ") + newest_first[i];
    return "[" + ids + "]";
  };
  for (const std::string type : {"", "or"}) {
    const std::vector<std::string> tags =
        type.empty() ? std::vector<std::string>{} : std::vector<std::string>{"a"};
    EXPECT_EQ(Search(tags, type, 1), page_of(0, 100));
    EXPECT_EQ(Search(tags, type, 3), page_of(200, 250));
    EXPECT_EQ(Search(tags, type, 4), "[]");
    EXPECT_EQ(Search(tags, type, UINT64_MAX), "[]");
  }
  // A tag repeated in an "and" search acts as that tag once. Page 2 covers the 101st to 200th
  // image.
  EXPECT_EQ(Search({"a", "a"}, "and", 2), page_of(100, 200));
  // A short list against a long one: its keys are looked up, not walked.
  for (size_t n : {10, 200}) {
    ChangeOnDisk(newest_first[n], [](Image& image) { ASSERT_TRUE(image.AddTag("b")); });
  }
  const std::string both = "[" + newest_first[10] + " " + newest_first[200] + "]";
  // Both tag orders give the same answer, so the result does not depend on which list is named
  // first.
  EXPECT_EQ(Search({"a", "b"}, "and"), both);
  EXPECT_EQ(Search({"b", "a"}, "and"), both);
}

// Tag lists past a thousand records keep a bit per image, which "and"
// searches test instead of looking keys up; the results are the same.
TEST_F(ImageCacheTest, AndSearchesOverLongTagLists) {
  std::vector<std::string> newest_first;
  // All 1100 images carry a. Ages divisible by 3 also carry b, which makes 367 images (ages 0, 3,
  // ..., 1098), so both lists pass a thousand.
  for (int age = 0; age < 1100; ++age) {
    std::vector<std::string> tags = {"a"};
    if (age % 3 == 0) tags.push_back("b");
    newest_first.push_back(NewImageSaved(age, tags));
  }
  Reset();  // a rebuild gives the long lists their bits
  std::string expected;
  // The k-th image with b has age 3k. Page 2 is k = 100 to 199, which is ages 300, 303, ..., 597.
  for (int age = 300; age < 600; age += 3) {
    expected += (expected.empty() ? "" : " ") + newest_first[static_cast<size_t>(age)];
  }
  EXPECT_EQ(Search({"b", "a"}, "and", 2), "[" + expected + "]");
  // Past whole chunks that are only counted.
  std::string last_page;
  // Page 4 is k = 300 to 366, which is ages 900 to 1098, or 67 images. Page 5 lies past all 367
  // matches.
  for (int age = 900; age < 1100; age += 3) {
    last_page += (last_page.empty() ? "" : " ") + newest_first[static_cast<size_t>(age)];
  }
  EXPECT_EQ(Search({"b", "a"}, "and", 4), "[" + last_page + "]");
  EXPECT_EQ(Search({"b", "a"}, "and", 5), "[]");
  // Changes after the rebuild keep the bits in step.
  ChangeOnDisk(newest_first[300], [](Image& image) { image.RemoveTag("a"); });
  ChangeOnDisk(newest_first[301], [](Image& image) { ASSERT_TRUE(image.AddTag("b")); });
  const std::string page = Search({"b", "a"}, "and", 2);
  EXPECT_EQ(page.find(newest_first[300]), std::string::npos);
  EXPECT_NE(page.find(newest_first[301]), std::string::npos);
  Reset();
  EXPECT_EQ(Search({"b", "a"}, "and", 2), page);
}

TEST_F(ImageCacheTest, TagSearches) {
  const std::string ab = NewImageSaved(3, {"a", "b"});
  const std::string a = NewImageSaved(2, {"a"});
  const std::string b = NewImageSaved(1, {"b"});
  const std::string none = NewImageSaved(0);
  static_cast<void>(none);
  // "or" merges the lists newest first without repeating ab, whichever tag is named first.
  EXPECT_EQ(Search({"a", "b"}, "or"), "[" + b + " " + a + " " + ab + "]");
  EXPECT_EQ(Search({"b", "a"}, "or"), "[" + b + " " + a + " " + ab + "]");
  EXPECT_EQ(Search({"a", "b"}, "and"), "[" + ab + "]");
  EXPECT_EQ(Search({"a", "a"}, "and"), "[" + a + " " + ab + "]");
  // An unknown tag makes an "and" search null, while an "or" search just skips it. An "or" over
  // unknown tags only is null.
  EXPECT_EQ(Search({"a", "b", "unknown"}, "and"), "null");
  EXPECT_EQ(Search({"a", "unknown"}, "or"), "[" + a + " " + ab + "]");
  EXPECT_EQ(Search({"unknown"}, "or"), "null");
  // With tags given, the type must be exactly "and" or "or", matched case-sensitively. Anything
  // else, including the empty string, is an error.
  for (const char* type : {"AND", "", "Or", "xor"}) {
    EXPECT_EQ(Search({"a"}, type), "error: Unknown search type.") << type;
  }
  // With no tags, the type is not checked: even "xor" gives the full listing, newest first.
  EXPECT_EQ(Search({}, "xor"), "[" + none + " " + b + " " + a + " " + ab + "]");
}

TEST_F(ImageCacheTest, AGroupIsListedThroughItsThumbnailAndFoundWholeByTag) {
  std::vector<std::string> ids;
  for (int age = 0; age < 3; ++age) ids.push_back(NewImageSaved(age + 1, {"c"}));
  const std::string single = NewImageSaved(10);
  for (size_t n = 0; n < ids.size(); ++n) {
    ChangeCached(ids[n], [&](Image& i) {
      i.group_id = "g";
      i.sort_of_group = static_cast<int64_t>(n + 1);
      i.is_group_thumb_nail = n == 1;
    });
  }
  // The unfiltered listing shows the group only through its thumbnail ids[1], placed by that
  // image's age. A tag search returns every member carrying the tag.
  EXPECT_EQ(Search({}, ""), "[" + ids[1] + " " + single + "]");
  EXPECT_EQ(Search({"c"}, "or"), "[" + ids[0] + " " + ids[1] + " " + ids[2] + "]");
  ImageCacheLock lock(workspace_->id);
  Result<CachedGroup> group = getImageCacheByGroupId(*workspace_, "g");
  ASSERT_TRUE(group && group->images);
  EXPECT_EQ(group->images->size(), 3u);
  // An unknown group id succeeds, with absent set, rather than failing.
  EXPECT_TRUE(getImageCacheByGroupId(*workspace_, "other")->absent);
}

TEST_F(ImageCacheTest, AWorkspaceAddedAgainFromAnotherDirectoryIsRebuilt) {
  const std::string id = NewImageSaved(1);
  EXPECT_EQ(Search({}, ""), "[" + id + "]");
  const std::string moved = HomePath("moved");
  std::filesystem::rename(workspace_->path, moved);
  // Same workspace id, new path. The acquire must yield a cache on the moved directory that holds
  // the change saved there.
  workspace_ = std::make_shared<const Workspace>(Workspace{"ws-id", "ws", moved});
  ChangeOnDisk(id, [](Image& image) { image.memo = "moved"; });
  ImageCacheLock lock(workspace_->id);
  ImageCachePtr cache = *acquireImageCache(*workspace_);
  EXPECT_EQ(cache->workspace()->path, moved);
  EXPECT_EQ(cache->Find(id)->memo, "moved");
}

}  // namespace
}  // namespace tolva::model
