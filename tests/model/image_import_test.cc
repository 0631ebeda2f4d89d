// Importing a picture: what lands on disk and in the cache, and that a failed
// import leaves nothing behind, whichever step fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "model/image.h"
#include "model/image_cache.h"
#include "model/image_lock.h"
#include "model/image_search.h"
#include "model/import_staging.h"
#include "support/failing_env.h"
#include "support/model_fixture.h"

namespace tolva::model {
namespace {

namespace fs = std::filesystem;
using testing::FailingCreateEnv;
using testing::ReadWholeFile;
using testing::WriteWholeFile;

// The directory of sample pictures, given to the build as TOLVA_TEST_IMAGES_DIR.
const std::string kImages = TOLVA_TEST_IMAGES_DIR;

// A workspace directory with no images directory yet, and a cleared global cache around each test.
class ImageImportTest : public testing::ModelTest {
 protected:
  ImageImportTest()
      : workspace_(
            std::make_shared<const Workspace>(Workspace{"ws-id", "ws", HomePath("workspace")})) {
    fs::create_directories(workspace_->path);
    ResetImageCache();
  }
  ~ImageImportTest() override { ResetImageCache(); }

  std::string ImagesDir() const { return workspace_->path + "/images"; }

  // The names in the images directory, or {"<none>"} when it is missing.
  std::vector<std::string> ImagesDirEntries() const {
    if (!fs::exists(ImagesDir())) return {"<none>"};
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(ImagesDir())) {
      names.push_back(entry.path().filename().string());
    }
    // Sorted because directory_iterator yields entries in no set order.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The ids of page 1 of the unfiltered listing; nullopt for null.
  std::optional<std::vector<std::string>> Listing() const {
    ImageCacheLock lock(workspace_->id);
    Result<ImagePage> page = SearchImages(*workspace_, {}, "", 1);
    // A failed search fails the test and is returned as nullopt, the same as a null page.
    EXPECT_TRUE(page.has_value());
    if (!page || !*page) return std::nullopt;
    std::vector<std::string> ids;
    for (const auto& image : **page) ids.push_back(image->id);
    return ids;
  }

  WorkspaceHandle workspace_;
};

TEST_F(ImageImportTest, StoresTheUploadUnchangedAndNamesTheThumbnailJpg) {
  // PNG bytes under a JPEG name: recognised by content.
  const std::string png = ReadWholeFile(kImages + "/pngsuite/basn6a08.png");
  Image image = NewImage(workspace_);
  // From a Windows-style path the import takes the name photo and keeps the extension JPG with its
  // case. Width and height come from the picture bytes.
  ASSERT_TRUE(image.CreateImageAndSave("C:\\photos\\photo.JPG", PictureUpload::InMemory(png)));

  EXPECT_EQ(image.id.size(), 36u);
  EXPECT_EQ(image.file_name, "photo");
  EXPECT_EQ(image.ext, "JPG");
  EXPECT_EQ(image.width, 32);
  EXPECT_EQ(image.height, 32);
  // ImagePath("") is the stored upload, equal byte for byte to the bytes given.
  EXPECT_EQ(ReadWholeFile(image.ImagePath("")), png);
  EXPECT_EQ(image.ImagePath("thumb"), image.ImagesDirPath() + "/" + image.id + ".image/photo_thumb.jpg");
  EXPECT_EQ(ReadWholeFile(image.ImagePath("thumb")).substr(0, 2), "\xFF\xD8");
  // Exactly one entry remains, the <id>.image directory, with no staging leftovers.
  EXPECT_EQ(ImagesDirEntries(), std::vector<std::string>{image.id + ".image"});

  Result<Image> stored = FindImageById(workspace_, image.id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->created_at.unix_seconds, image.created_at.unix_seconds);
  // The timestamp is the import time, which is later than the fixed moment the other tests count
  // ages from.
  EXPECT_GT(image.created_at.unix_seconds, 1700000000);
  // An import sets no tags, so the optional stays unset.
  EXPECT_FALSE(stored->tags.has_value());
  EXPECT_EQ(Listing(), std::vector<std::string>{image.id});
}

TEST_F(ImageImportTest, TakesOverASpilledFile) {
  const std::string png = ReadWholeFile(kImages + "/pngsuite/basn6a08.png");
  const std::string spilled = HomePath("spilled-part");
  WriteWholeFile(spilled, png);
  Image image = NewImage(workspace_);
  // The spilled file is taken over: it is gone from its old place, and its bytes are the stored
  // picture.
  ASSERT_TRUE(image.CreateImageAndSave("a.png", PictureUpload::InFile(spilled)));
  EXPECT_FALSE(fs::exists(spilled));
  EXPECT_EQ(ReadWholeFile(image.ImagePath("")), png);
}

TEST_F(ImageImportTest, AFailedImportLeavesNothingBehind) {
  const std::string png = ReadWholeFile(kImages + "/pngsuite/basn6a08.png");
  // The first file in the webp directory, whichever one the iterator yields.
  const std::string webp = ReadWholeFile(kImages + "/webp/" + fs::directory_iterator(kImages + "/webp")->path().filename().string());
  struct Case {
    const char* name;
    std::string bytes;
    const char* failing_suffix;  // a file whose creation fails, or ""
  };
  // Three uploads refused for their content (a webp, text that is no picture, and a truncated
  // png), and three failed writes, one for each file an import creates.
  const Case cases[] = {
      {"webp", webp, ""},
      {"not a picture", "hello", ""},
      {"truncated png", png.substr(0, png.size() / 2), ""},
      {"picture write fails", png, "/a.png"},
      {"thumbnail write fails", png, "_thumb.jpg"},
      {"document write fails", png, "imageinfo.json"},
  };
  // Each case runs with the images directory absent and with it present. A failure must leave the
  // directory as it was, absent or empty.
  for (bool images_dir_existed : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (images_dir_existed ? ", images dir existed" : ""));
      fs::remove_all(ImagesDir());
      if (images_dir_existed) fs::create_directories(ImagesDir());
      ResetImageCache();
      // An empty suffix is replaced by one that no created path here carries, so those cases fail
      // through their content alone.
      FailingCreateEnv env(helper::CurrentEnv(), c.failing_suffix[0] ? c.failing_suffix : "\x01");
      helper::ScopedEnvOverride use(env);
      Image image = NewImage(workspace_);
      EXPECT_FALSE(image.CreateImageAndSave("a.png", PictureUpload::InMemory(c.bytes)));
      EXPECT_EQ(ImagesDirEntries(),
                images_dir_existed ? std::vector<std::string>{} : std::vector<std::string>{"<none>"});
      // No images directory lists as [], an empty one as null.
      EXPECT_EQ(Listing(), images_dir_existed ? std::nullopt
                                              : std::optional(std::vector<std::string>{}));
    }
  }
}

// Names with no file part of their own, and the document's own name, are refused, and no images
// directory is made.
TEST_F(ImageImportTest, RefusesNamesThatNameNoFileOfTheirOwn) {
  const std::string png = ReadWholeFile(kImages + "/pngsuite/basn6a08.png");
  for (const char* name : {"", ".", "imageinfo.json", "dir/imageinfo.json"}) {
    SCOPED_TRACE(name);
    Image image = NewImage(workspace_);
    EXPECT_FALSE(image.CreateImageAndSave(name, PictureUpload::InMemory(png)));
  }
  EXPECT_EQ(ImagesDirEntries(), std::vector<std::string>{"<none>"});
}

TEST_F(ImageImportTest, ARebuildRemovesRemnantsButNotALiveStagingDirectory) {
  fs::create_directories(ImagesDir() + "/dead.importing/sub");
  WriteWholeFile(ImagesDir() + "/dead.importing/sub/x.png", "x");
  // A rebuild removes dead *.importing remnants, subdirectories included, but keeps the live
  // staging directory.
  const LiveStagingDir live(ImagesDir() + "/live.importing");
  fs::create_directories(live.path());
  {
    ImageCacheLock lock(workspace_->id);
    ASSERT_TRUE(refleshImageCache(*workspace_));
  }
  EXPECT_EQ(ImagesDirEntries(), std::vector<std::string>{"live.importing"});

  // RemoveImportRemnants alone does the same cleanup without a rebuild, again sparing the live
  // directory.
  fs::create_directories(ImagesDir() + "/crashed.importing");
  RemoveImportRemnants(ImagesDir());
  EXPECT_EQ(ImagesDirEntries(), std::vector<std::string>{"live.importing"});
}

}  // namespace
}  // namespace tolva::model
