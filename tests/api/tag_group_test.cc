// The tag-group handlers without a socket, where a test Env can make one
// document fail to save.
#include "api/tag_group.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "helper/path.h"
#include "http/context.h"
#include "model/config.h"
#include "support/model_fixture.h"

namespace tolva::api {
namespace {

using testing::ReadWholeFile;
using testing::WriteWholeFile;

constexpr char kWorkspaceId[] = "ws";
constexpr char kCredentials[] = "Basic d3M6eA==";  // ws:x

constexpr char kTagsInGroup[] =
    R"({"tags": [{"tag_id": "t", "name": "n", "favorite": true, "tag_group_id": "g"}]})";
constexpr char kOneGroup[] = R"({"tag_groups": [{"tag_group_id": "g", "name": "n"}]})";

// Refuses to create the temporary file through which `document_name` would
// be replaced; everything else goes to the wrapped Env.
class FailingSaveEnv : public helper::EnvWrapper {
 public:
  FailingSaveEnv(helper::Env& target, std::string document_name)
      : EnvWrapper(target), temporary_prefix_("." + std::move(document_name) + ".tmp-") {}

  Result<std::unique_ptr<helper::WritableFile>> NewExclusiveFile(const std::string& path,
                                                                 mode_t mode) override {
    if (helper::BaseName(path).starts_with(temporary_prefix_)) {
      return std::unexpected(Error::IOError("open " + path + ": no space left on device"));
    }
    return EnvWrapper::NewExclusiveFile(path, mode);
  }

 private:
  std::string temporary_prefix_;
};

class TagGroupHandlersTest : public testing::ModelTest {
 protected:
  TagGroupHandlersTest() : path_(HomePath("workspace")) {
    std::filesystem::create_directory(path_);
    WriteWholeFile(path_ + "/workspace.json", R"({"workspace_id": "ws", "name": "w"})");
    Result<model::Config> config = model::NewConfig();
    EXPECT_TRUE(config && config->AddWorkspace({kWorkspaceId, "w", path_}) && config->Save());
  }

  // Runs the handler for DELETE /api/v1/tag_groups/:id.
  http::HandlerResult DeleteGroup(std::string group_id, http::Context& context) {
    context.SetParams({{"id", std::move(group_id)}});
    return DeleteTagToTagGroup()(context);
  }

  static http::Context NewContext() {
    http::Request request;
    request.method = "DELETE";
    request.headers = {{"Authorization", kCredentials}};
    return http::Context(std::move(request));
  }

  std::string path_;
};

TEST_F(TagGroupHandlersTest, DeletingAGroupSavesTheGroupsFirstThenClearsTheTags) {
  static const struct {
    const char* failing_document;  // nullptr: every save succeeds
    unsigned status;
    const char* groups_after;
    const char* tags_after;
  } kCases[] = {
      {nullptr, 204, "{\n  \"tag_groups\": null\n}",
       "{\n  \"tags\": [\n    {\n      \"tag_id\": \"t\",\n      \"name\": \"n\",\n      "
       "\"favorite\": true,\n      \"tag_group_id\": \"\"\n    }\n  ]\n}"},
      // The group list cannot be saved: the tags are not touched.
      {"tag_groups.json", 500, kOneGroup, kTagsInGroup},
      // The tags cannot be saved: the group is already gone and its former
      // tags still name it.
      {"tags.json", 500, "{\n  \"tag_groups\": null\n}", kTagsInGroup},
  };
  for (const auto& c : kCases) {
    const std::string label = c.failing_document ? c.failing_document : "no failure";
    WriteWholeFile(path_ + "/tags.json", kTagsInGroup);
    WriteWholeFile(path_ + "/tag_groups.json", kOneGroup);
    FailingSaveEnv failing(env_, c.failing_document ? c.failing_document : "nothing");
    helper::ScopedEnvOverride override(failing);
    http::Context context = NewContext();
    const http::HandlerResult result = DeleteGroup("g", context);
    EXPECT_EQ(result ? context.response().status : result.error().status, c.status) << label;
    EXPECT_EQ(ReadWholeFile(path_ + "/tag_groups.json"), c.groups_after) << label;
    EXPECT_EQ(ReadWholeFile(path_ + "/tags.json"), c.tags_after) << label;
  }
}

}  // namespace
}  // namespace tolva::api
