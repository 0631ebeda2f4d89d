// The image group handlers without a socket, with one member's save made to
// fail: every change answers the failure and leaves a library whose
// listings equal those of a fresh rebuild.
#include "api/image_group.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "http/context.h"
#include "model/config.h"
#include "model/image.h"
#include "model/image_cache.h"
#include "model/image_lock.h"
#include "model/image_search.h"
#include "support/failing_env.h"
#include "support/model_fixture.h"

namespace tolva::api {
namespace {

using testing::FailingCreateEnv;
using testing::WriteWholeFile;

constexpr char kWorkspaceId[] = "ws";
constexpr char kCredentials[] = "Basic d3M6eA==";  // ws:x

// Each test starts with a registered workspace ws (its directory, images subdirectory and
// workspace.json) and an empty image cache; the destructor resets the cache again so no cached
// state outlives the test.
class ImageGroupHandlersTest : public testing::ModelTest {
 public:  // the cases of the table reach the fixture through a reference
  ImageGroupHandlersTest() : path_(HomePath("workspace")) {
    std::filesystem::create_directories(path_ + "/images");
    WriteWholeFile(path_ + "/workspace.json", R"({"workspace_id": "ws", "name": "w"})");
    Result<model::Config> config = model::NewConfig();
    EXPECT_TRUE(config && config->AddWorkspace({kWorkspaceId, "w", path_}) && config->Save());
    workspace_ = std::make_shared<const model::Workspace>(model::Workspace{kWorkspaceId, "w", path_});
    model::ResetImageCache();
  }
  ~ImageGroupHandlersTest() override { model::ResetImageCache(); }

  void SaveImages(const std::vector<std::string>& ids) {
    int age = 0;
    for (const std::string& id : ids) {
      model::Image image = model::NewImage(workspace_);
      image.id = id;
      // Each image is one second older than the one before: a, b and c get 1699999999, 1699999998
      // and 1699999997, so a is the newest.
      image.created_at = helper::Timestamp{1700000000 - ++age, 0, 0};
      image.tags = std::vector<model::TagId>{model::TagId(id + "-tag")};
      // The workspace's image lock is taken around each save, one image at a time.
      const auto lock = model::LockImages(kWorkspaceId);
      ASSERT_TRUE(image.Save());
    }
  }

  // Runs a handler with a JSON body; its status (the error's when it fails).
  unsigned Run(const http::Handler& handler, std::string body,
               std::vector<std::pair<std::string, std::string>> params = {}) {
    http::Request request;
    request.method = "POST";
    request.headers = {{"Authorization", kCredentials}, {"Content-Type", "application/json"}};
    request.content_length = body.size();
    request.body = std::move(body);
    http::Context context(std::move(request));
    context.SetParams(std::move(params));
    const http::HandlerResult result = handler(context);
    // A failing handler reports its status in the error, not in the response, so both places are
    // read.
    return result ? context.response().status : result.error().status;
  }

  // Every listing the cache gives: unfiltered, each image's tag, the group.
  std::string Listings(const std::string& group_id) {
    // The cache lock is held across every search so that all listings come from one state of the
    // cache.
    model::ImageCacheLock lock(kWorkspaceId);
    std::string text;
    auto add = [&](std::vector<std::string> tags) {
      Result<model::ImagePage> page = model::SearchImages(*workspace_, tags, "or", 1);
      text += "|";
      if (page && *page) {
        for (const auto& image : **page) {
          // Each entry shows the id, the first four characters of its group id, its place in the
          // group and T for the group thumbnail, so a changed group, order or thumbnail changes
          // the text.
          text += image->id + ":" + image->group_id.substr(0, 4) + ":" +
                  std::to_string(image->sort_of_group) + (image->is_group_thumb_nail ? "T " : " ");
        }
      }
    };
    add({});
    for (const char* id : {"a", "b", "c"}) add({std::string(id) + "-tag"});
    Result<model::CachedGroup> group = model::getImageCacheByGroupId(*workspace_, group_id);
    // A group that cannot be looked up counts as 0 members.
    text += "|group:" + std::to_string(group && group->images ? group->images->size() : 0);
    return text;
  }

  std::string GroupOf(const std::string& id) {
    return model::FindImageById(workspace_, id)->group_id;
  }

  std::string path_;
  model::WorkspaceHandle workspace_;
};

TEST_F(ImageGroupHandlersTest, AFailedSaveIsAnsweredAndTheCacheEqualsARebuild) {
  // Each case: the change, and the member whose save fails.
  struct Case {
    const char* label;
    std::function<unsigned(ImageGroupHandlersTest&, const std::string& group)> change;
  };
  const Case cases[] = {
      {"grouping",
       [](ImageGroupHandlersTest& t, const std::string&) {
         return t.Run(PostImagesGroup(), R"({"images": "c,a,b"})");
       }},
      {"reordering",
       [](ImageGroupHandlersTest& t, const std::string&) {
         return t.Run(PatchImagesGroupSort(), R"({"images": ["c", "b", "a"]})");
       }},
      {"dissolving",
       [](ImageGroupHandlersTest& t, const std::string& group) {
         return t.Run(DeleteImagesGroup(), "", {{"id", group}});
       }},
  };
  // Three changes times three failing members make nine runs, each traced by its label.
  for (const Case& c : cases) {
    for (const char* failing : {"a", "b", "c"}) {
      SCOPED_TRACE(std::string(c.label) + ", the save of " + failing + " fails");
      // Every run starts from an empty images directory and a reset cache, so no run sees another
      // run's images or cache.
      std::filesystem::remove_all(path_ + "/images");
      std::filesystem::create_directories(path_ + "/images");
      model::ResetImageCache();
      SaveImages({"a", "b", "c"});
      std::string group;
      if (std::string(c.label) != "grouping") {
        // Reordering and dissolving need an existing group, made with every save succeeding before
        // the failure is armed.
        ASSERT_EQ(Run(PostImagesGroup(), R"({"images": "a,b,c"})"), 201u);
        group = GroupOf("a");
      }
      unsigned status;
      {
        // The override lasts only for this block, so the listings and the rebuild below read
        // through the normal Env.
        FailingCreateEnv env(env_, std::string("/") + failing + ".image/");
        helper::ScopedEnvOverride use(env);
        status = c.change(*this, group);
      }
      EXPECT_EQ(status, 500u);
      // For grouping, the group id is known only after the change, and is taken from c.
      if (group.empty()) group = GroupOf("c");
      // The listings as the failed change left the cache are compared with those after a reset
      // forces a rebuild from disk.
      const std::string cached = Listings(group);
      model::ResetImageCache();
      EXPECT_EQ(Listings(group), cached) << "the cache equals a fresh rebuild";
    }
  }
}

}  // namespace
}  // namespace tolva::api
