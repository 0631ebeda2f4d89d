// The tag and tag-group endpoints, over HTTP.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "e2e/server_process.h"

namespace tolva::e2e {
namespace {

using testing::ReadWholeFile;
using testing::TempDir;
using testing::WriteWholeFile;

// A lowercase version-4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b. Used
// to capture the ids the server generates.
const char kUuidPattern[] = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

// "status body" of an answer, to compare both in one line.
std::string Answer(const std::optional<HttpResponse>& response) {
  // A missing answer becomes "no answer", so a failed comparison prints readably instead of
  // dereferencing nullopt. For example, a 204 with an empty body gives "204 ".
  return response ? std::to_string(response->status) + " " + response->body : "no answer";
}

// One listed tag as the endpoints write it; `name` as it appears in JSON.
std::string TagJson(const std::string& id, std::string_view name, bool favorite,
                    const std::string& group) {
  return "{\"tag_id\":\"" + id + "\",\"name\":\"" + std::string(name) +
         "\",\"favorite\":" + (favorite ? "true" : "false") + ",\"tag_group_id\":\"" + group +
         "\"}";
}

// The compact form of one listed group; `name` is inserted verbatim, as in TagJson.
std::string GroupJson(const std::string& id, std::string_view name) {
  return "{\"tag_group_id\":\"" + id + "\",\"name\":\"" + std::string(name) + "\"}";
}

// Returns 0 when stat fails. Comparing inodes before and after a request detects a file that was
// replaced by a rename even when its content is the same.
ino_t Inode(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The JSON empty string plus a newline; favourite set and unset answer with this body.
constexpr std::string_view kEmptyString = "\"\"\n";
constexpr std::string_view kInternalError = "500 {\"message\":\"Internal Server Error\"}\n";
constexpr std::string_view kNoSuchTag = "400 \"指定されたtagIDは存在しません\"\n";
constexpr std::string_view kNoSuchGroup = "400 \"指定されたtagGroupIDは存在しません\"\n";
constexpr std::string_view kEmptyBody = "400 {\"message\":\"Request body can't be empty\"}\n";

// Each test gets its own home, workspace disk and server on a free port, together with a
// registered, logged-in workspace whose credentials are held in auth_.
class TagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server must already be serving, because the workspace is created and logged into through
    // HTTP.
    port_ = FreePort();
    ASSERT_TRUE(server_.StartAndWaitUntilServing({std::to_string(port_)}));
    // One level above the workspace, so that a test can take the whole
    // directory away and make saving impossible.
    std::filesystem::create_directory(disk_.Join("parent"));
    path_ = disk_.Join("parent/ws");
    // Registering a workspace needs no credentials. The workspace_id in the answer is then used to
    // log in for an access token.
    const auto created = Send("POST", "/api/v1/workspaces",
                              "{\"name\":\"w\",\"path\":" + JsonString(path_) + "}", {});
    // 0 stands for a missing answer, so the assertion fails before the optional is dereferenced
    // below.
    ASSERT_EQ(created ? created->status : 0, 201u);
    workspace_id_ = Member(created->body, "workspace_id");
    const auto login = Send("POST", "/api/v1/workspaces/login",
                            "{\"workspace_id\":\"" + workspace_id_ + "\"}", {});
    ASSERT_EQ(login ? login->status : 0, 200u);
    // The Basic credentials are the Base64 of "workspace_id:access_token".
    auth_ =
        "Authorization: Basic " + Base64(workspace_id_ + ":" + Member(login->body, "access_token"));
  }

  // Opens a new connection for each request, so answers from different calls never share a buffer.
  // Content-Type: application/json is added only when there is a body.
  std::optional<HttpResponse> Send(std::string_view method, std::string_view target,
                                   std::string_view json_body, std::vector<std::string> headers) {
    HttpConnection connection(port_);
    if (!json_body.empty()) headers.push_back("Content-Type: application/json");
    return connection.Request(method, target, headers, json_body);
  }

  // A request with the workspace's credentials.
  std::optional<HttpResponse> Call(std::string_view method, std::string_view target,
                                   std::string_view json_body = "") {
    return Send(method, target, json_body, {auth_});
  }

  // Creates a tag or a group; its id.
  std::string NewTag(std::string_view name) {
    const auto response = Call("POST", "/api/v1/tags", "{\"name\":" + JsonString(name) + "}");
    EXPECT_EQ(response ? response->status : 0, 201u) << Answer(response);
    return response ? Member(response->body, "tag_id") : "";
  }
  std::string NewGroup(std::string_view name) {
    const auto response = Call("POST", "/api/v1/tag_groups", "{\"name\":" + JsonString(name) + "}");
    EXPECT_EQ(response ? response->status : 0, 201u) << Answer(response);
    return response ? Member(response->body, "tag_group_id") : "";
  }

  // The workspace's stored tag documents, which the tests read and tamper with directly.
  std::string TagsPath() const { return path_ + "/tags.json"; }
  std::string GroupsPath() const { return path_ + "/tag_groups.json"; }

  TempDir home_;
  TempDir disk_;  // where the workspace lives
  // Declared after home_, so home_ is built first and the reference stays valid. Members are
  // destroyed in reverse order, so the server is killed before its home directory is removed.
  ServerProcess server_{home_};
  int port_ = 0;
  std::string path_;
  std::string workspace_id_;
  std::string auth_;
};

TEST_F(TagTest, CreateListRenameFavourAndDeleteTags) {
  // An empty workspace lists its tags as null rather than [].
  EXPECT_EQ(Answer(Call("GET", "/api/v1/tags")), "200 {\"tags\":null}\n");
  EXPECT_EQ(Answer(Call("GET", "/api/v1/tags?type=favorite")), "200 {\"tags\":null}\n");
  EXPECT_FALSE(std::filesystem::exists(TagsPath())) << "listing writes nothing";

  const auto created = Call("POST", "/api/v1/tags", "{\"name\":\"夏 & <冬>\"}");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 201);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(
      created->body, match,
      std::regex(std::string("\\{\"tag\":\\{\"tag_id\":\"(") + kUuidPattern +
                 ")\",\"name\":\"夏 \\\\u0026 \\\\u003c冬\\\\u003e\",\"favorite\":false,"
                 "\"tag_group_id\":\"\"\\}\\}\n")))
      << created->body;
  const std::string a = match[1];
  // The stored document is indented by two spaces and has no trailing newline.
  EXPECT_EQ(ReadWholeFile(TagsPath()),
            "{\n  \"tags\": [\n    {\n      \"tag_id\": \"" + a +
                "\",\n      \"name\": \"夏 \\u0026 \\u003c冬\\u003e\",\n      \"favorite\": false,"
                "\n      \"tag_group_id\": \"\"\n    }\n  ]\n}");
  // An empty name is accepted, and equal names create separate tags.
  const std::string b = NewTag("");
  const std::string c = NewTag("夏 & <冬>");
  EXPECT_NE(a, c) << "equal names, distinct tags";
  EXPECT_EQ(Answer(Call("GET", "/api/v1/tags")),
            "200 {\"tags\":[" + TagJson(a, "夏 \\u0026 \\u003c冬\\u003e", false, "") + "," +
                TagJson(b, "", false, "") + "," +
                TagJson(c, "夏 \\u0026 \\u003c冬\\u003e", false, "") + "]}\n");

  // A successful rename answers 204 with an empty body.
  EXPECT_EQ(Answer(Call("PATCH", "/api/v1/tags/" + a, "{\"name\":\"秋\"}")), "204 ");
  // Marking a tag as favourite twice answers 201 both times; the second call is not refused.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Answer(Call("POST", "/api/v1/tags/" + b + "/favorite")),
              "201 " + std::string(kEmptyString));
  }
  const std::string all = "200 {\"tags\":[" + TagJson(a, "秋", false, "") + "," +
                          TagJson(b, "", true, "") + "," +
                          TagJson(c, "夏 \\u0026 \\u003c冬\\u003e", false, "") + "]}\n";
  EXPECT_EQ(Answer(Call("GET", "/api/v1/tags")), all);
  EXPECT_EQ(Answer(Call("GET", "/api/v1/tags?type=favorite")),
            "200 {\"tags\":[" + TagJson(b, "", true, "") + "]}\n");
  // Only the exact lowercase value "favorite" filters. Other case, a trailing encoded space, an
  // empty value or "all" list every tag.
  for (const char* other : {"Favorite", "FAVORITE", "favorite%20", "", "all"}) {
    EXPECT_EQ(Answer(Call("GET", std::string("/api/v1/tags?type=") + other)), all) << other;
  }
  // With the extra pretty parameter, the answer is indented and ends in a newline.
  EXPECT_EQ(Answer(Call("GET", "/api/v1/tags?type=favorite&pretty")),
            "200 {\n  \"tags\": [\n    {\n      \"tag_id\": \"" + b +
                "\",\n      \"name\": \"\",\n      \"favorite\": true,\n      \"tag_group_id\": "
                "\"\"\n    }\n  ]\n}\n");

  // Unmarking twice answers 200 both times.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Answer(Call("DELETE", "/api/v1/tags/" + b + "/favorite")),
              "200 " + std::string(kEmptyString));
  }
  EXPECT_EQ(Answer(Call("GET", "/api/v1/tags?type=favorite")), "200 {\"tags\":null}\n");

  // Deleting the same tag a second time, when its id is unknown, still answers 204.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Answer(Call("DELETE", "/api/v1/tags/" + c)), "204 ");
  EXPECT_EQ(Answer(Call("GET", "/api/v1/tags")), "200 {\"tags\":[" + TagJson(a, "秋", false, "") +
                                                     "," + TagJson(b, "", false, "") + "]}\n");
  EXPECT_EQ(Answer(Call("DELETE", "/api/v1/tags/" + a)), "204 ");
  EXPECT_EQ(Answer(Call("DELETE", "/api/v1/tags/" + b)), "204 ");
  // Once the last tag is deleted, the stored document holds null rather than an empty list.
  EXPECT_EQ(ReadWholeFile(TagsPath()), "{\n  \"tags\": null\n}");
  EXPECT_EQ(Answer(Call("GET", "/api/v1/tags")), "200 {\"tags\":null}\n");
}

TEST_F(TagTest, GroupsAndMembership) {
  EXPECT_EQ(Answer(Call("GET", "/api/v1/tag_groups")), "200 {\"tag_groups\":null}\n");
  const auto created = Call("POST", "/api/v1/tag_groups", "{\"name\":\"季節\"}");
  ASSERT_TRUE(created);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(created->body, match,
                               std::regex(std::string("\\{\"tag_group\":\\{\"tag_group_id\":\"(") +
                                          kUuidPattern + ")\",\"name\":\"季節\"\\}\\}\n")))
      << created->body;
  EXPECT_EQ(created->status, 201);
  const std::string seasons = match[1];
  const std::string places = NewGroup("場所");
  // A group can be renamed to an empty name.
  EXPECT_EQ(Answer(Call("PATCH", "/api/v1/tag_groups/" + places, "{\"name\":\"\"}")), "204 ");
  EXPECT_EQ(
      Answer(Call("GET", "/api/v1/tag_groups")),
      "200 {\"tag_groups\":[" + GroupJson(seasons, "季節") + "," + GroupJson(places, "") + "]}\n");
  EXPECT_EQ(ReadWholeFile(GroupsPath()),
            "{\n  \"tag_groups\": [\n    {\n      \"tag_group_id\": \"" + seasons +
                "\",\n      \"name\": \"季節\"\n    },\n    {\n      "
                "\"tag_group_id\": \"" +
                places + "\",\n      \"name\": \"\"\n    }\n  ]\n}");

  const std::string summer = NewTag("夏");
  const std::string sea = NewTag("海");
  const std::string loose = NewTag("ばら");
  // Assigns a tag to a group by POST to the group with the tag's id in the body.
  auto put = [&](const std::string& group, const std::string& tag) {
    return Answer(Call("POST", "/api/v1/tag_groups/" + group, "{\"tag_id\":\"" + tag + "\"}"));
  };
  const std::string created_answer = "201 " + std::string(kEmptyString);
  EXPECT_EQ(put(seasons, summer), created_answer);
  EXPECT_EQ(put(seasons, sea), created_answer);
  // A tag is in at most one group, so assigning sea to places takes it out of seasons.
  EXPECT_EQ(put(places, sea), created_answer) << "moves to the other group";
  EXPECT_EQ(Answer(Call("POST", "/api/v1/tags/" + sea + "/favorite")), created_answer);
  EXPECT_EQ(Answer(Call("GET", "/api/v1/tags")), "200 {\"tags\":[" +
                                                     TagJson(summer, "夏", false, seasons) + "," +
                                                     TagJson(sea, "海", true, places) + "," +
                                                     TagJson(loose, "ばら", false, "") + "]}\n");

  // Deleting a group takes its tags out of it and leaves them otherwise as
  // they were; the other group and its tags stay.
  EXPECT_EQ(Answer(Call("DELETE", "/api/v1/tag_groups/" + places)), "204 ");
  EXPECT_EQ(Answer(Call("GET", "/api/v1/tag_groups")),
            "200 {\"tag_groups\":[" + GroupJson(seasons, "季節") + "]}\n");
  EXPECT_EQ(Answer(Call("GET", "/api/v1/tags")),
            "200 {\"tags\":[" + TagJson(summer, "夏", false, seasons) + "," +
                TagJson(sea, "海", true, "") + "," + TagJson(loose, "ばら", false, "") + "]}\n");

  // A group whose last tag moved away still exists.
  const std::string other = NewGroup("other");
  EXPECT_EQ(put(other, summer), created_answer);
  EXPECT_EQ(Answer(Call("GET", "/api/v1/tag_groups")), "200 {\"tag_groups\":[" +
                                                           GroupJson(seasons, "季節") + "," +
                                                           GroupJson(other, "other") + "]}\n");

  // Deleting the tags leaves the groups alone.
  EXPECT_EQ(Answer(Call("DELETE", "/api/v1/tags/" + summer)), "204 ");
  EXPECT_EQ(Answer(Call("DELETE", "/api/v1/tag_groups/" + seasons)), "204 ");
  EXPECT_EQ(Answer(Call("DELETE", "/api/v1/tag_groups/" + other)), "204 ");
  // Deleting a group with an unknown id still answers 204 and rewrites the document.
  EXPECT_EQ(Answer(Call("DELETE", "/api/v1/tag_groups/" + other)), "204 ") << "unknown id";
  EXPECT_EQ(ReadWholeFile(GroupsPath()), "{\n  \"tag_groups\": null\n}");
  EXPECT_EQ(Answer(Call("GET", "/api/v1/tag_groups")), "200 {\"tag_groups\":null}\n");
}

// A stored [] is listed as null, and reading leaves both files byte-identical.
TEST_F(TagTest, StoredEmptyListsAreListedAsNull) {
  WriteWholeFile(TagsPath(), "{\"tags\": []}");
  WriteWholeFile(GroupsPath(), "{\"tag_groups\": []}");
  EXPECT_EQ(Answer(Call("GET", "/api/v1/tags")), "200 {\"tags\":null}\n");
  EXPECT_EQ(Answer(Call("GET", "/api/v1/tags?type=favorite")), "200 {\"tags\":null}\n");
  EXPECT_EQ(Answer(Call("GET", "/api/v1/tag_groups")), "200 {\"tag_groups\":null}\n");
  EXPECT_EQ(ReadWholeFile(TagsPath()), "{\"tags\": []}");
  EXPECT_EQ(ReadWholeFile(GroupsPath()), "{\"tag_groups\": []}");
}

// Deleting an unknown tag writes tags.json. Deleting an unknown group writes both documents, which
// recreates the tags.json removed before it.
TEST_F(TagTest, DeletingUnknownIdsWritesBothDocuments) {
  EXPECT_EQ(Answer(Call("DELETE", "/api/v1/tags/unknown")), "204 ");
  EXPECT_EQ(ReadWholeFile(TagsPath()), "{\n  \"tags\": null\n}");
  std::filesystem::remove(TagsPath());
  EXPECT_EQ(Answer(Call("DELETE", "/api/v1/tag_groups/unknown")), "204 ");
  EXPECT_EQ(ReadWholeFile(GroupsPath()), "{\n  \"tag_groups\": null\n}");
  EXPECT_EQ(ReadWholeFile(TagsPath()), "{\n  \"tags\": null\n}");
}

// Every refused request must leave both files with the same bytes and the same inode. The cases
// show which failures give 400 and which give 500: an unknown tag in a rename or an assignment
// gives 400, while an unknown tag in a favourite change, or an unknown target group, gives 500.
// _system_tag_uncategorized counts as unknown, and a misspelled tag_id key counts as an unknown
// tag.
TEST_F(TagTest, FailureAnswers) {
  const std::string tag = NewTag("t");
  const std::string group = NewGroup("g");
  const std::string tags_before = ReadWholeFile(TagsPath());
  const std::string groups_before = ReadWholeFile(GroupsPath());
  const ino_t tags_inode = Inode(TagsPath());
  const ino_t groups_inode = Inode(GroupsPath());

  const struct {
    const char* method;
    std::string target;
    std::string body;
    std::string answer;
  } kCases[] = {
      {"PATCH", "/api/v1/tags/unknown", "{\"name\":\"x\"}", std::string(kNoSuchTag)},
      {"PATCH", "/api/v1/tags/" + tag.substr(1), "{\"name\":\"x\"}", std::string(kNoSuchTag)},
      {"PATCH", "/api/v1/tags/_system_tag_uncategorized", "{\"name\":\"x\"}",
       std::string(kNoSuchTag)},
      {"POST", "/api/v1/tag_groups/" + group, "{\"tag_id\":\"unknown\"}", std::string(kNoSuchTag)},
      {"POST", "/api/v1/tag_groups/" + group, "{\"tag_id\":\"_system_tag_uncategorized\"}",
       std::string(kNoSuchTag)},
      {"POST", "/api/v1/tag_groups/" + group, "{\"tagid\":\"" + tag + "\"}",
       std::string(kNoSuchTag)},
      {"PATCH", "/api/v1/tag_groups/unknown", "{\"name\":\"x\"}", std::string(kNoSuchGroup)},
      {"PATCH", "/api/v1/tag_groups/" + tag, "{\"name\":\"x\"}", std::string(kNoSuchGroup)},
      {"POST", "/api/v1/tags/unknown/favorite", "", std::string(kInternalError)},
      {"DELETE", "/api/v1/tags/unknown/favorite", "", std::string(kInternalError)},
      {"POST", "/api/v1/tags/_system_tag_uncategorized/favorite", "", std::string(kInternalError)},
      {"DELETE", "/api/v1/tags/_system_tag_uncategorized/favorite", "",
       std::string(kInternalError)},
      {"POST", "/api/v1/tag_groups/unknown", "{\"tag_id\":\"" + tag + "\"}",
       std::string(kInternalError)},
      {"POST", "/api/v1/tag_groups/unknown", "{\"tag_id\":\"unknown\"}",
       std::string(kInternalError)},
      {"POST", "/api/v1/tags", "", std::string(kEmptyBody)},
      {"PATCH", "/api/v1/tags/" + tag, "", std::string(kEmptyBody)},
      {"POST", "/api/v1/tag_groups", "", std::string(kEmptyBody)},
      {"PATCH", "/api/v1/tag_groups/" + group, "", std::string(kEmptyBody)},
      {"POST", "/api/v1/tag_groups/" + group, "", std::string(kEmptyBody)},
      {"POST", "/api/v1/tags", "{\"name\":1}",
       "400 {\"message\":\"Unmarshal type error: expected=string, got=number, field=name, "
       "offset=9\"}\n"},
      {"POST", "/api/v1/tag_groups/" + group, "{\"tag_id\":[]}",
       "400 {\"message\":\"Unmarshal type error: expected=string, got=array, field=tag_id, "
       "offset=11\"}\n"},
      {"PUT", "/api/v1/tags", "", "405 {\"message\":\"Method Not Allowed\"}\n"},
  };
  // The offsets in the type errors are reported just past the first byte of the wrong value: 9 in
  // {"name":1} and 11 in {"tag_id":[]}.
  for (const auto& c : kCases) {
    EXPECT_EQ(Answer(Call(c.method, c.target, c.body)), c.answer)
        << c.method << " " << c.target << " " << c.body;
  }
  EXPECT_EQ(ReadWholeFile(TagsPath()), tags_before);
  EXPECT_EQ(ReadWholeFile(GroupsPath()), groups_before);
  EXPECT_EQ(Inode(TagsPath()), tags_inode) << "no refusal rewrites tags.json";
  EXPECT_EQ(Inode(GroupsPath()), groups_inode) << "no refusal rewrites tag_groups.json";

  // A non-JSON content type is refused with 415 before the body is read.
  EXPECT_EQ(Answer(Send("POST", "/api/v1/tags", "x", {auth_, "Content-Type: text/plain"})),
            "415 {\"message\":\"Unsupported Media Type\"}\n");
  // Without the Authorization header, both list endpoints answer 401.
  for (const char* target : {"/api/v1/tags", "/api/v1/tag_groups"}) {
    const auto refused = Send("GET", target, "", {});
    EXPECT_EQ(Answer(refused), "401 {\"message\":\"Unauthorized\"}\n") << target;
  }
}

// After the workspace is deleted its token still passes, so an empty body gives the 400 from
// binding, while any request that needs the workspace gives 500.
TEST_F(TagTest, BindingComesBeforeFindingTheWorkspace) {
  // Unregistered, the workspace is not found, but the token still passes.
  ASSERT_EQ(Answer(Call("DELETE", "/api/v1/workspaces")), "204 ");
  const struct {
    const char* method;
    const char* target;
    const char* body;
    std::string_view answer;
  } kCases[] = {
      {"POST", "/api/v1/tags", "", kEmptyBody},
      {"POST", "/api/v1/tags", "{\"name\":\"x\"}", kInternalError},
      {"PATCH", "/api/v1/tags/x", "", kEmptyBody},
      {"PATCH", "/api/v1/tags/x", "{\"name\":\"x\"}", kInternalError},
      {"PATCH", "/api/v1/tag_groups/x", "", kEmptyBody},
      {"POST", "/api/v1/tag_groups/x", "{\"tag_id\":\"x\"}", kInternalError},
      {"GET", "/api/v1/tags", "", kInternalError},
      {"GET", "/api/v1/tag_groups", "", kInternalError},
      {"DELETE", "/api/v1/tags/x", "", kInternalError},
      {"DELETE", "/api/v1/tag_groups/x", "", kInternalError},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Answer(Call(c.method, c.target, c.body)), c.answer)
        << c.method << " " << c.target << " " << c.body;
  }
}

// Removing parent also removes the workspace directory. Saving can recreate only one level, so
// every write answers 500.
TEST_F(TagTest, ADocumentThatCannotBeSavedIsAnInternalError) {
  const std::string tag = NewTag("t");
  const std::string group = NewGroup("g");
  // Saving creates one missing directory level at most.
  std::filesystem::remove_all(disk_.Join("parent"));
  // The listing is empty because the stored documents went away along with the directory.
  EXPECT_EQ(Answer(Call("GET", "/api/v1/tags")), "200 {\"tags\":null}\n") << "reads go on";
  const struct {
    const char* method;
    std::string target;
    std::string body;
  } kCases[] = {
      {"POST", "/api/v1/tags", "{\"name\":\"x\"}"},
      {"DELETE", "/api/v1/tags/" + tag, ""},
      {"POST", "/api/v1/tag_groups", "{\"name\":\"x\"}"},
      {"DELETE", "/api/v1/tag_groups/" + group, ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Answer(Call(c.method, c.target, c.body)), kInternalError)
        << c.method << " " << c.target;
  }
  // The failed saves must not have recreated even part of the path.
  EXPECT_FALSE(std::filesystem::exists(disk_.Join("parent")));
}

// A truncated document is listed as empty. The next change moves the damaged bytes aside,
// unchanged, to tags.json.damaged- followed by 8 digits, T and 6 digits, and writes a new document
// that holds only the new tag.
TEST_F(TagTest, ADamagedDocumentListsNothingAndIsKeptAsideByTheNextChange) {
  WriteWholeFile(TagsPath(), "{\"tags\": [{\"tag_id\": \"lost?\"");
  EXPECT_EQ(Answer(Call("GET", "/api/v1/tags")), "200 {\"tags\":null}\n");
  const std::string tag = NewTag("new");
  EXPECT_EQ(Answer(Call("GET", "/api/v1/tags")),
            "200 {\"tags\":[" + TagJson(tag, "new", false, "") + "]}\n");
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("tags.json.")) kept.push_back(name);
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(std::regex_match(kept[0], std::regex("tags\\.json\\.damaged-\\d{8}T\\d{6}")))
      << kept[0];
  EXPECT_EQ(ReadWholeFile(path_ + "/" + kept[0]), "{\"tags\": [{\"tag_id\": \"lost?\"");
}

// 10 clients each create 20 tags over a persistent connection. All 200 creations must succeed, and
// the final list must hold 200 distinct ids and 200 distinct names, so no concurrent write
// overwrote another.
TEST_F(TagTest, ConcurrentCreationInOneWorkspaceLosesNothing) {
  constexpr int kClients = 10;
  constexpr int kTagsEach = 20;
  std::vector<std::thread> clients;
  // Each thread writes only its own element, so no lock is needed.
  std::vector<int> created(kClients, 0);
  for (int i = 0; i < kClients; ++i) {
    // i is captured by value, because the loop variable changes while the threads run.
    clients.emplace_back([&, i] {
      HttpConnection connection(port_);  // kept alive for all its requests
      for (int n = 0; n < kTagsEach; ++n) {
        const std::string body =
            "{\"name\":\"" + std::to_string(i) + "-" + std::to_string(n) + "\"}";
        const auto response = connection.Request("POST", "/api/v1/tags",
                                                 {auth_, "Content-Type: application/json"}, body);
        if (response && response->status == 201) ++created[i];
      }
    });
  }
  for (std::thread& client : clients) client.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(created[i], kTagsEach) << "client " << i;

  const auto listed = Call("GET", "/api/v1/tags");
  ASSERT_TRUE(listed);
  std::set<std::string> ids;
  std::set<std::string> names;
  // The names "i-n" contain no quotes, so [^"]+ captures each name whole.
  const std::regex tag_pattern("\"tag_id\":\"([^\"]+)\",\"name\":\"([^\"]+)\"");
  for (auto it = std::sregex_iterator(listed->body.begin(), listed->body.end(), tag_pattern);
       it != std::sregex_iterator(); ++it) {
    ids.insert((*it)[1]);
    names.insert((*it)[2]);
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kClients * kTagsEach));
  EXPECT_EQ(names.size(), static_cast<size_t>(kClients * kTagsEach));
}

}  // namespace
}  // namespace tolva::e2e
