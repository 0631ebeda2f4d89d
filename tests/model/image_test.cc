// The image record: its document byte for byte, its paths, tag attach and
// detach, the two sort orders, and saving (first save versus update).
#include "model/image.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "model/image_cache.h"
#include "model/image_lock.h"
#include "support/failing_env.h"
#include "support/model_fixture.h"

namespace tolva::model {
namespace {

using testing::FailingReadEnv;
using testing::ReadWholeFile;
using testing::WriteWholeFile;

// Fixed id shared by Sample(), DocumentPath() and the exact expected document, so a save and a
// later FindImageById meet at the same record directory.
constexpr char kId[] = "0b4c3d5e-8f1a-4b2c-9d3e-4f5a6b7c8d9e";

// Fixture whose workspace already has an images directory; ResetImageCache runs on construction
// and on destruction, so each test starts and ends with the cache reset.
class ImageTest : public testing::ModelTest {
 protected:
  ImageTest()
      : workspace_(
            std::make_shared<const Workspace>(Workspace{"ws-id", "ws", HomePath("workspace")})) {
    // A first save fails when the images directory is missing (see
    // TheImagesDirectoryMustExistForAFirstSave), so the fixture creates it up front.
    std::filesystem::create_directories(workspace_->path + "/images");
    ResetImageCache();
  }
  ~ImageTest() override { ResetImageCache(); }

  // Builds <workspace>/images/<id>.image/imageinfo.json by hand instead of calling
  // Image::ImageJsonPath, so tests check the file's real location rather than that method's own
  // answer.
  std::string DocumentPath(std::string_view id = kId) const {
    return workspace_->path + "/images/" + std::string(id) + ".image/imageinfo.json";
  }
  // AddTag checks user tag ids against this workspace file, so tests that attach user tags must
  // write it first.
  void WriteTags(std::string_view document) {
    WriteWholeFile(workspace_->path + "/tags.json", document);
  }

  // A record with every field set: the memo holds the characters the encoder escapes, the author
  // is non-ASCII and the time carries a +09:00 offset, so one save covers escaping, raw UTF-8 and
  // offset formatting.
  Image Sample() const {
    Image image = NewImage(workspace_);
    image.id = kId;
    image.file_name = "cat";
    image.ext = "PNG";
    image.width = 640;
    image.height = 480;
    image.memo = "a <cat> & \"friend\"";
    image.author = "岡";
    // 120000000 ns at offset 32400 s; the expected document below shows the fraction as .12, with
    // trailing zeros dropped, followed by +09:00.
    image.created_at = helper::Timestamp{1704132245, 120000000, 9 * 3600};
    image.tags = std::vector<TagId>{"t1", "_system_tag_uncategorized"};
    image.group_id = "g";
    image.sort_of_group = 2;
    image.is_group_thumb_nail = true;
    return image;
  }

  WorkspaceHandle workspace_;
};

TEST_F(ImageTest, DocumentLayoutIsExact) {
  Image image = Sample();
  ASSERT_TRUE(image.Save());
  EXPECT_EQ(ReadWholeFile(DocumentPath()),
            "{\n"
            "  \"image_id\": \"0b4c3d5e-8f1a-4b2c-9d3e-4f5a6b7c8d9e\",\n"
            "  \"file_name\": \"cat\",\n"
            "  \"ext\": \"PNG\",\n"
            "  \"width\": 640,\n"
            "  \"height\": 480,\n"
            "  \"memo\": \"a \\u003ccat\\u003e \\u0026 \\\"friend\\\"\",\n"
            "  \"author\": \"岡\",\n"
            "  \"created_at\": \"2024-01-02T03:04:05.12+09:00\",\n"
            "  \"tags\": [\n"
            "    \"t1\",\n"
            "    \"_system_tag_uncategorized\"\n"
            "  ],\n"
            "  \"group_id\": \"g\",\n"
            "  \"sort_of_group\": 2,\n"
            "  \"is_group_thumb_nail\": true\n"
            "}");
  // A reset optional is written as "tags": null rather than left out, and reloading it gives an
  // absent list, not an empty one.
  image.tags.reset();
  ASSERT_TRUE(image.Save());
  EXPECT_NE(ReadWholeFile(DocumentPath()).find("\"tags\": null,"), std::string::npos);

  const Result<Image> loaded = FindImageById(workspace_, kId);
  ASSERT_TRUE(loaded) << loaded.error().message();
  // The escaped memo decodes back to its original text, and the offset survives the round trip.
  EXPECT_EQ(loaded->memo, image.memo);
  EXPECT_EQ(loaded->created_at.utc_offset_seconds, 9 * 3600);
  EXPECT_FALSE(loaded->tags);
}

TEST_F(ImageTest, Paths) {
  static const struct {
    const char* file_name;
    const char* ext;
    const char* picture;
    const char* thumbnail;
  } kCases[] = {
      {"cat", "PNG", "cat.PNG", "cat_thumb.jpg"},
      {"photo", "JPG", "photo.JPG", "photo_thumb.jpg"},
      {"README", "", "README.", "README_thumb.jpg"},
  };
  // The third case shows that an empty ext still leaves a dot after the picture name.
  for (const auto& c : kCases) {
    Image image = NewImage(workspace_);
    image.id = "id";
    image.file_name = c.file_name;
    image.ext = c.ext;
    const std::string dir = workspace_->path + "/images/id.image/";
    EXPECT_EQ(image.ImagesDirPath(), workspace_->path + "/images");
    EXPECT_EQ(image.ImageDirName(), "id.image");
    EXPECT_EQ(image.ImageJsonPath(), dir + "imageinfo.json");
    // An empty suffix names the picture itself, <file_name>.<ext>; the suffix "thumb" gives
    // <file_name>_thumb.jpg whatever ext is.
    EXPECT_EQ(image.ImagePath(""), dir + c.picture);
    EXPECT_EQ(image.ImagePath("thumb"), dir + c.thumbnail);
  }
}

TEST_F(ImageTest, FindImageByIdRefusesSeparatorsWithoutTouchingTheDisk) {
  // A document that '../x' would reach if the id were used as a path.
  std::filesystem::create_directories(workspace_->path + "/x.image");
  // images/../x.image resolves to this directory, so if "../x" were joined into a path the lookup
  // would find this document and the assertion below would fail.
  WriteWholeFile(workspace_->path + "/x.image/imageinfo.json", R"({"image_id": "escaped"})");
  // Ids holding '/' or '\\' give NotFound, the same kind as a truly missing id.
  for (const char* id : {"../x", "a\\b", "a/b", "missing"}) {
    const Result<Image> found = FindImageById(workspace_, id);
    ASSERT_FALSE(found) << id;
    EXPECT_TRUE(found.error().IsNotFound()) << id;
  }
  // Looking up a missing id creates no directory along the way.
  EXPECT_FALSE(std::filesystem::exists(workspace_->path + "/images/missing.image"));
  // The document's id wins over the directory name.
  std::filesystem::create_directories(workspace_->path + "/images/dir-id.image");
  std::filesystem::create_directories(workspace_->path + "/images/bad.image");
  // The width of 3 shows the fields were decoded from this file and not left at their defaults.
  WriteWholeFile(DocumentPath("dir-id"), R"({"image_id": "doc-id", "width": 3})");
  const Result<Image> found = FindImageById(workspace_, "dir-id");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, "doc-id");
  EXPECT_EQ(found->width, 3);
  // A document that does not decode fails with the decoder's failure.
  WriteWholeFile(DocumentPath("bad"), R"({"width": "wide"})");
  const Result<Image> bad = FindImageById(workspace_, "bad");
  ASSERT_FALSE(bad);
  // A string where width expects a number gives kCorruption, not NotFound, so a damaged record can
  // be told apart from a missing one.
  EXPECT_EQ(bad.error().code(), ErrorCode::kCorruption);
}

TEST_F(ImageTest, AttachingAndDetachingTags) {
  // Three known user tags; "zzz" is not among them and is refused.
  WriteTags(R"({"tags": [{"tag_id": "a"}, {"tag_id": "b"}, {"tag_id": "c"}]})");
  using Tags = std::optional<std::vector<TagId>>;
  // Rules the table shows: a user tag replaces the system tag, the system tag is appended after
  // user tags, a tag the image already has is refused with one message, and an id missing from
  // tags.json is refused with another; a refusal leaves the list unchanged.
  static const struct {
    const char* label;
    Tags before;
    const char* tag;
    const char* failure;  // nullptr: attached
    Tags after;
  } kCases[] = {
      {"first tag", std::nullopt, "a", nullptr, Tags{{"a"}}},
      {"appended in order", Tags{{"b"}}, "a", nullptr, Tags{{"b", "a"}}},
      {"the system tag goes", Tags{{"_system_tag_uncategorized"}}, "a", nullptr, Tags{{"a"}}},
      {"the system tag itself comes last", Tags{{"a", "b"}}, "_system_tag_uncategorized", nullptr,
       Tags{{"a", "b", "_system_tag_uncategorized"}}},
      {"carried already", Tags{{"a", "_system_tag_uncategorized"}}, "_system_tag_uncategorized",
       "このタグは既に登録されています", Tags{{"a", "_system_tag_uncategorized"}}},
      {"carried already, user tag", Tags{{"a"}}, "a", "このタグは既に登録されています",
       Tags{{"a"}}},
      {"unknown tag", Tags{{"a"}}, "zzz", "invalid tag_id", Tags{{"a"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Image image = NewImage(workspace_);
    image.tags = c.before;
    const Status added = image.AddTag(c.tag);
    if (c.failure == nullptr) {
      EXPECT_TRUE(added);
    } else {
      ASSERT_FALSE(added);
      EXPECT_EQ(added.error().message(), c.failure);
    }
    EXPECT_EQ(image.tags, c.after);
  }
  // Kinds tell the two refusals apart.
  Image image = NewImage(workspace_);
  // The image starts with no tag list, and the unknown id stores nothing, so the following
  // AddTag("a") is the first attach and the one after it is the duplicate.
  EXPECT_TRUE(image.AddTag("zzz").error().Is(kNoSuchTagToAttach));
  ASSERT_TRUE(image.AddTag("a"));
  EXPECT_TRUE(image.AddTag("a").error().Is(kTagCarriedAlready));

  // Detaching: order kept, absent when empty, never the system tag back.
  image.tags = std::vector<TagId>{"a", "b", "a"};
  // Each copy of "a" goes, not just the first.
  image.RemoveTag("a");
  EXPECT_EQ(image.tags, Tags{{"b"}});
  // Removing an id the image does not carry changes nothing and reports nothing.
  image.RemoveTag("nothing");
  EXPECT_EQ(image.tags, Tags{{"b"}});
  // The list becomes absent, which Save writes as null.
  image.RemoveTag("b");
  EXPECT_FALSE(image.tags);
}

TEST_F(ImageTest, WithoutATagListOnlyTheSystemTagAttaches) {
  Image image = NewImage(workspace_);
  // This fixture writes no tags.json, so no user id can be checked; the system tag needs no stored
  // record.
  EXPECT_EQ(image.AddTag("a").error().message(), "invalid tag_id");
  EXPECT_TRUE(image.AddTag("_system_tag_uncategorized"));
}

TEST_F(ImageTest, SortOrdersCompareInstants) {
  Image tokyo = NewImage(workspace_);  // 10:00 at +09:00 is 01:00 UTC
  tokyo.created_at = helper::Timestamp{1704157200, 0, 9 * 3600};
  Image utc = NewImage(workspace_);  // 02:00 UTC the same day
  utc.created_at = helper::Timestamp{1704160800, 0, 0};
  Image old = NewImage(workspace_);
  old.created_at = helper::Timestamp{1600000000, 999, -5 * 3600};
  std::vector<Image*> list = {&old, &tokyo, &utc};
  // Newest first by instant, not by the digits on the clock: tokyo reads 10:00 and utc reads
  // 02:00, but tokyo is 01:00 UTC, so utc comes first.
  sortImageList(list);
  EXPECT_EQ(list, (std::vector<Image*>{&utc, &tokyo, &old}));

  tokyo.sort_of_group = 3;
  utc.sort_of_group = -1;
  old.sort_of_group = 2;
  // Ascending sort_of_group: -1, 2 and 3 give utc, old, tokyo, and the earlier date order plays no
  // part.
  sortImageListByGroupSort(list);
  EXPECT_EQ(list, (std::vector<Image*>{&utc, &old, &tokyo}));
}

TEST_F(ImageTest, FirstSaveStampsAnUnsetTimeAndUpdatesNeverDo) {
  // The clock reading that a first save stamps into a record whose time counts as unset.
  const helper::Timestamp now{1797303600, 500000000, 9 * 3600};
  env_.SetNow(now);
  // The two boundary cases show that a time before the start of year 2 counts as unset, not only
  // the zero Timestamp.
  static const struct {
    const char* label;
    helper::Timestamp created_at;
    bool stamped;
  } kCases[] = {
      {"never set", helper::Timestamp{}, true},
      {"the last moment of year 1", helper::Timestamp{-62104060801, 999999999, 0}, true},
      {"the start of year 2", helper::Timestamp{-62104060800, 0, 0}, false},
      {"2020", helper::Timestamp{1577836800, 0, 0}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // Removing the record directory makes each case a first save again.
    std::filesystem::remove_all(workspace_->path + "/images/" + std::string(kId) + ".image");
    Image image = Sample();
    image.created_at = c.created_at;
    ASSERT_TRUE(image.Save());
    const Result<Image> stored = FindImageById(workspace_, kId);
    ASSERT_TRUE(stored);
    const helper::Timestamp expected = c.stamped ? now : c.created_at;
    EXPECT_EQ(stored->created_at.unix_seconds, expected.unix_seconds);
    EXPECT_EQ(stored->created_at.nanos, expected.nanos);

    // An update keeps whatever the record holds, even the zero time.
    Image update = *stored;
    // The document now exists, so this Save is an update and writes the zero time back as it is
    // instead of stamping now.
    update.created_at = helper::Timestamp{};
    ASSERT_TRUE(update.Save());
    EXPECT_EQ(FindImageById(workspace_, kId)->created_at.unix_seconds,
              helper::Timestamp::kZeroUnixSeconds);
  }
}

// A document that exists but cannot be read is no first save: the save
// fails and the file stays.
TEST_F(ImageTest, ADocumentThatCannotBeReadBackFailsTheSave) {
  Image image = Sample();
  ASSERT_TRUE(image.Save());
  const std::string stored = ReadWholeFile(DocumentPath());
  {
    // Reads of this one path fail while the file is still there, so Save cannot learn what is
    // stored.
    FailingReadEnv failing(env_, DocumentPath());
    helper::ScopedEnvOverride override(failing);
    image.memo = "changed";
    const Status saved = image.Save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code(), ErrorCode::kIOError);
  }
  // Compared byte for byte with the copy taken before the failing save.
  EXPECT_EQ(ReadWholeFile(DocumentPath()), stored);
  // Damaged content fails it too, and stays untouched.
  WriteWholeFile(DocumentPath(), "{damaged");
  // Unlike a Tags save, which moves a damaged document aside, an image save refuses and leaves the
  // damaged bytes in place.
  EXPECT_FALSE(image.Save());
  EXPECT_EQ(ReadWholeFile(DocumentPath()), "{damaged");
}

TEST_F(ImageTest, TheImagesDirectoryMustExistForAFirstSave) {
  std::filesystem::remove_all(workspace_->path + "/images");
  Image image = Sample();
  // Save creates no missing parent: it fails, and the images directory stays absent.
  EXPECT_FALSE(image.Save());
  EXPECT_FALSE(std::filesystem::exists(workspace_->path + "/images"));
}

}  // namespace
}  // namespace tolva::model
