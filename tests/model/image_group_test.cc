// Image groups: forming, listing in order, the thumbnail, handing tags over,
// and dissolving, with a failed save leaving the cache equal to the disk.
#include "model/image_group.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "model/image_cache.h"
#include "model/image_lock.h"
#include "model/image_search.h"
#include "support/failing_env.h"
#include "support/model_fixture.h"

namespace tolva::model {
namespace {

using testing::FailingCreateEnv;

// One workspace with an empty images directory. The global cache is cleared before and after each
// test.
class ImageGroupTest : public testing::ModelTest {
 protected:
  ImageGroupTest()
      : workspace_(
            std::make_shared<const Workspace>(Workspace{"ws-id", "ws", HomePath("workspace")})) {
    std::filesystem::create_directories(workspace_->path + "/images");
    ResetImageCache();
  }
  ~ImageGroupTest() override { ResetImageCache(); }

  // Saves a new image; lower ages are newer.
  Image Saved(const std::string& id, int age, std::vector<std::string> tags = {}) {
    Image image = NewImage(workspace_);
    image.id = id;
    image.created_at = helper::Timestamp{1700000000 - age, 0, 0};
    if (!tags.empty()) image.tags = std::vector<TagId>(tags.begin(), tags.end());
    // LockImages is held for the save and released when the function returns.
    const auto lock = LockImages(workspace_->id);
    EXPECT_TRUE(image.Save());
    return image;
  }

  // Groups the images (loaded from disk) in this order and saves them.
  Status Group(const std::vector<std::string>& ids) {
    std::vector<Image> images;
    for (const std::string& id : ids) images.push_back(*FindImageById(workspace_, id));
    std::vector<Image*> list;
    for (Image& image : images) list.push_back(&image);
    // A grouping error returns before any save.
    if (Status grouped = GroupingImages(list); !grouped) return grouped;
    const auto lock = LockImages(workspace_->id);
    for (Image& image : images) {
      if (Status saved = image.Save(); !saved) return saved;
    }
    return OkStatus();
  }

  // "id:position:thumb" of each member in GetGroupImages's order.
  std::string Members(const std::string& group_id) {
    ImageCacheLock lock(workspace_->id);
    Result<std::vector<Image*>*> members = GetGroupImages(*workspace_, group_id);
    if (!members) return members.error().message();
    std::string text;
    for (const Image* member : **members) {
      text += (text.empty() ? "" : " ") + member->id + ":" + std::to_string(member->sort_of_group) +
              (member->is_group_thumb_nail ? ":thumb" : "");
    }
    return text;
  }

  // The ids of page 1 of the unfiltered listing, unbracketed. Grouped images appear only through
  // their thumbnail.
  std::string Listing() {
    ImageCacheLock lock(workspace_->id);
    Result<ImagePage> page = SearchImages(*workspace_, {}, "", 1);
    if (!page) return page.error().message();
    if (!*page) return "null";
    std::string ids;
    for (const auto& image : **page) ids += (ids.empty() ? "" : " ") + image->id;
    return ids;
  }

  std::string GroupOf(const std::string& id) { return FindImageById(workspace_, id)->group_id; }

  WorkspaceHandle workspace_;
};

TEST_F(ImageGroupTest, FormingAndJoiningGroups) {
  Saved("a", 1);
  Saved("b", 2);
  Saved("c", 3);
  Saved("d", 4);
  // Grouping fewer than two images is refused with kGroupingNeedsTwo, both for zero images and for
  // one.
  for (const std::vector<std::string>& ids :
       {std::vector<std::string>{}, std::vector<std::string>{"a"}}) {
    Status grouped = Group(ids);
    ASSERT_FALSE(grouped);
    EXPECT_EQ(grouped.error().message(), kGroupingNeedsTwo);
  }
  ASSERT_TRUE(Group({"a", "b"}));
  const std::string g = GroupOf("a");
  // A new group id is 36 characters long.
  EXPECT_EQ(g.size(), 36u);
  // The first image given takes position 1 and becomes the thumbnail.
  EXPECT_EQ(Members(g), "a:1:thumb b:2");
  EXPECT_EQ(Listing(), "a c d") << "a stands for the group, b is hidden";

  // C (no group) and A (G's thumbnail at 1), in this order: C joins at 1,
  // A moves to 2 and stays the thumbnail, B keeps 2.
  ASSERT_TRUE(Group({"c", "a"}));
  EXPECT_EQ(GroupOf("c"), g);
  const std::string members = Members(g);
  // Two members share position 2, so either order is accepted.
  EXPECT_TRUE(members == "c:1 b:2 a:2:thumb" || members == "c:1 a:2:thumb b:2") << members;

  Saved("x", 5);
  Saved("y", 6);
  ASSERT_TRUE(Group({"x", "y"}));
  // Images from two different groups cannot be grouped together. The refusal leaves x in its own
  // group.
  Status mixed = Group({"a", "x"});
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error().message(), kSeveralGroupIds);
  EXPECT_NE(GroupOf("x"), g) << "nothing changed";
}

TEST_F(ImageGroupTest, ListingInOrderAndFindingTheThumbnail) {
  Saved("p", 1);
  Saved("q", 2);
  Saved("r", 3);
  ASSERT_TRUE(Group({"p", "q", "r"}));
  const std::string g = GroupOf("p");
  // Positions 3, 1, 2 come back as 1, 2, 3.
  for (const auto& [id, position] : {std::pair{"p", 3}, std::pair{"q", 1}, std::pair{"r", 2}}) {
    Image image = *FindImageById(workspace_, id);
    image.sort_of_group = position;
    const auto lock = LockImages(workspace_->id);
    ASSERT_TRUE(image.Save());
  }
  // Members sort by position. The thumbnail flag stays with p even though p now sits last.
  EXPECT_EQ(Members(g), "q:1 r:2 p:3:thumb");
  // Here an unknown group is an error whose message is kGroupIdNotFound.
  EXPECT_EQ(Members("unknown"), kGroupIdNotFound);
  ImageCacheLock lock(workspace_->id);
  Result<Image*> thumb = FindGroupThumbImage(*workspace_, g);
  ASSERT_TRUE(thumb);
  EXPECT_EQ((*thumb)->id, "p");
  Result<Image*> none = FindGroupThumbImage(*workspace_, "unknown");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "group_idのthumbが見つかりませんでした[unknown]");
}

TEST_F(ImageGroupTest, HandingTagsOverKeepsTheNewThumbnailsTagsFirst) {
  Image old_thumb = NewImage(workspace_);
  old_thumb.tags = std::vector<TagId>{"b", "c"};
  Image next = NewImage(workspace_);
  next.tags = std::vector<TagId>{"a", "b"};
  // The receiver keeps its own tags first, in their order, then gains the giver's tags it lacks.
  // For example, {a, b} receiving from {b, c} gives {a, b, c}, and the giver keeps its tags.
  old_thumb.HandOverTagsGroupThumbTo(next);
  EXPECT_EQ(*next.tags, (std::vector<TagId>{"a", "b", "c"}));
  EXPECT_EQ(*old_thumb.tags, (std::vector<TagId>{"b", "c"}));
  Image bare = NewImage(workspace_);
  Image untagged = NewImage(workspace_);
  // When neither side has tags, the receiver's tags stay unset rather than becoming an empty list.
  bare.HandOverTagsGroupThumbTo(untagged);
  EXPECT_FALSE(untagged.tags.has_value());
}

TEST_F(ImageGroupTest, DissolvingSavesEveryMemberAndAFailureKeepsTheCacheEqualToTheDisk) {
  Saved("a", 1);
  Saved("b", 2);
  Saved("c", 3);
  ASSERT_TRUE(Group({"a", "b", "c"}));
  const std::string g = GroupOf("a");
  EXPECT_EQ(Listing(), "a");

  // The save of b fails (its new document cannot be written): the others
  // are dissolved, the failure is answered, and b keeps its group on disk
  // and in the cache, which equals a fresh rebuild.
  {
    // Creating any file whose path contains "/b.image/" fails, so only b's new document cannot be
    // written.
    FailingCreateEnv env(helper::CurrentEnv(), "/b.image/");
    helper::ScopedEnvOverride use(env);
    // The dissolve goes on past b's failure, saves a and c, and returns the failure.
    EXPECT_FALSE(DeleteGroupAndSave(*workspace_, g));
  }
  EXPECT_EQ(GroupOf("b"), g);
  EXPECT_EQ(GroupOf("a"), "");
  EXPECT_EQ(Members(g), "b:2");
  const std::string before = Listing();
  EXPECT_EQ(before, "a c") << "b is in a group without thumbnail";
  // Clearing the cache makes the next listing rebuild from disk, and it must match the live
  // listing.
  ResetImageCache();
  EXPECT_EQ(Listing(), before) << "the cache equals a fresh rebuild";
  // With writes working again, a second dissolve finishes b.
  ASSERT_TRUE(DeleteGroupAndSave(*workspace_, g));
  for (const char* id : {"a", "b", "c"}) {
    const Image image = *FindImageById(workspace_, id);
    EXPECT_EQ(image.group_id, "") << id;
    EXPECT_EQ(image.sort_of_group, 0) << id;
    EXPECT_FALSE(image.is_group_thumb_nail) << id;
  }
  EXPECT_EQ(Listing(), "a b c");
  // Once the group has no members left, dissolving it fails with kNoSuchGroup and the
  // kGroupIdNotFound message.
  Status again = DeleteGroupAndSave(*workspace_, g);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(kNoSuchGroup));
  EXPECT_EQ(again.error().message(), kGroupIdNotFound);
}

}  // namespace
}  // namespace tolva::model
