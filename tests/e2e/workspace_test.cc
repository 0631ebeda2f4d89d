// The workspace endpoints and the workspace icon, over HTTP.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "e2e/server_process.h"

namespace tolva::e2e {
namespace {

using testing::ReadWholeFile;
using testing::TempDir;
using testing::WriteWholeFile;

// Fixture giving each test its own server process, home directory and workspace disk. Members are
// built in declaration order, so `home_` exists before `server_` is constructed from it.
class WorkspaceTest : public ::testing::Test {
 protected:
  // A free port is chosen for every test. The ASSERT ends the test at once if the server never
  // starts serving, so no later call runs against a dead port.
  void SetUp() override {
    port_ = FreePort();
    ASSERT_TRUE(server_.StartAndWaitUntilServing({std::to_string(port_)}));
  }

  // Opens a new connection for each request. A JSON Content-Type is added only when there is a
  // body, so empty-body cases reach the server with no content type at all. `headers` is taken by
  // value, so the push_back never touches the caller's list.
  std::optional<HttpResponse> Call(std::string_view method, std::string_view target,
                                   std::string_view json_body = "",
                                   std::vector<std::string> headers = {}) {
    HttpConnection connection(port_);
    if (!json_body.empty()) headers.push_back("Content-Type: application/json");
    return connection.Request(method, target, headers, json_body);
  }

  // Creates a workspace at `path`; its id.
  std::string Create(const std::string& path, std::string_view name) {
    // The id is read from the 201 answer. With no answer, the EXPECT records the failure and an
    // empty id is returned, so the test can go on and fail at the later checks.
    const auto response =
        Call("POST", "/api/v1/workspaces",
             "{\"name\":" + JsonString(name) + ",\"path\":" + JsonString(path) + "}");
    EXPECT_TRUE(response && response->status == 201) << (response ? response->body : "no answer");
    return response ? Member(response->body, "workspace_id") : "";
  }

  // Each login issues a fresh token; the first test shows two logins for one id differ and both
  // stay usable.
  std::string Login(const std::string& id) {
    const auto response =
        Call("POST", "/api/v1/workspaces/login", "{\"workspace_id\":\"" + id + "\"}");
    EXPECT_TRUE(response && response->status == 200);
    return response ? Member(response->body, "access_token") : "";
  }

  // Builds the Basic header from "id:token", so the workspace id acts as the user name and the
  // login token as the password.
  static std::string Auth(const std::string& id, const std::string& token) {
    return "Authorization: Basic " + Base64(id + ":" + token);
  }

  // The server's registry file under the fixture home, compared byte for byte by several tests.
  std::string Settings() { return ReadWholeFile(home_.Join(".tolva/config.json")); }

  TempDir home_;
  // Kept apart from `home_`, so workspace directories and the registry never share a tree.
  TempDir disk_;  // where the workspaces live
  ServerProcess server_{home_};
  int port_ = 0;
};

// One workspace's full life: empty list, create, list, two logins, rename, double removal, use of
// a stale token, then re-adding the kept directory.
TEST_F(WorkspaceTest, CreateListLoginRenameRemove) {
  const auto empty = Call("GET", "/api/v1/workspaces");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 200);
  EXPECT_EQ(empty->body, "[]\n");

  // The directory name mixes non-ASCII with &, < and >, so the escaping of each stored file can be
  // checked.
  const std::string path = disk_.Join("写真 & <more>");
  const std::string id = Create(path, "旅行");
  // The id must have the layout of a random version-4 UUID: 36 characters, with 4 as the version
  // digit and 8, 9, a or b as the variant digit.
  ASSERT_TRUE(std::regex_match(
      id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  EXPECT_EQ(ReadWholeFile(path + "/workspace.json"),
            "{\n  \"workspace_id\": \"" + id + "\",\n  \"name\": \"旅行\"\n}");
  // Creating the workspace makes the directory and writes nothing else into it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path), {}), 1)
      << "the new directory holds workspace.json only";
  EXPECT_EQ(Settings(),
            "{\n  \"server_port\": 0,\n  \"workspace_list\": [\n    {\n      \"path\": \"" +
                disk_.Join("写真 \\u0026 \\u003cmore\\u003e") + "\",\n      \"workspace_id\": \"" +
                id + "\",\n      \"name\": \"旅行\"\n    }\n  ]\n}");

  const auto listed = Call("GET", "/api/v1/workspaces");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->body,
            "[{\"workspace_id\":\"" + id + "\",\"name\":\"旅行\",\"available\":true}]\n");

  // Two logins for one id give two different 36-character tokens; `first` is used for the rename
  // and `second` for the removal, so neither replaces the other.
  const std::string first = Login(id);
  const std::string second = Login(id);
  EXPECT_EQ(first.size(), 36u);
  EXPECT_NE(first, second);

  const auto renamed =
      Call("PATCH", "/api/v1/workspaces", "{\"name\":\"新しい名前\"}", {Auth(id, first)});
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->status, 204);
  EXPECT_EQ(renamed->body, "");
  EXPECT_EQ(ReadWholeFile(path + "/workspace.json"),
            "{\n  \"workspace_id\": \"" + id + "\",\n  \"name\": \"新しい名前\"\n}");
  EXPECT_NE(Settings().find("\"name\": \"新しい名前\""), std::string::npos);

  // Removing twice answers 204 both times, so removing an already removed workspace is not an
  // error.
  for (int i = 0; i < 2; ++i) {
    const auto removed = Call("DELETE", "/api/v1/workspaces", "", {Auth(id, second)});
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->status, 204) << "removal " << i;
  }
  // Once the last entry is gone, the list is written as null, not as an empty array.
  EXPECT_EQ(Settings(), "{\n  \"server_port\": 0,\n  \"workspace_list\": null\n}");
  // Removal only unregisters; workspace.json stays on disk, which lets the add call below recover
  // the same id.
  EXPECT_TRUE(std::filesystem::exists(path + "/workspace.json")) << "the directory stays";

  // The token still authenticates, but the workspace is gone.
  const auto rename_gone =
      Call("PATCH", "/api/v1/workspaces", "{\"name\":\"x\"}", {Auth(id, first)});
  ASSERT_TRUE(rename_gone);
  // The token still passes the auth check after removal; the rename then fails on the missing
  // registry entry with 400.
  EXPECT_EQ(rename_gone->status, 400);
  EXPECT_EQ(rename_gone->body, "{\"error_message\":\"ワークスペースがありません\"}\n");
  const auto icon_gone = Call("GET", "/api/v1/workspaces/icon", "", {Auth(id, first)});
  ASSERT_TRUE(icon_gone);
  // Fetching the icon of an unregistered workspace fails with 500 rather than 404.
  EXPECT_EQ(icon_gone->status, 500);

  // Added again, it keeps its id.
  const auto added =
      Call("POST", "/api/v1/workspaces/add", "{\"workspace_path\":" + JsonString(path) + "}");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->status, 201);
  // The id comes from the kept workspace.json, not from a new one.
  EXPECT_EQ(Member(added->body, "workspace_id"), id);
}

// Builds one registered workspace plus four disk states: a directory without workspace.json, one
// with unparsable JSON, a plain file, and a copy holding the registered id.
TEST_F(WorkspaceTest, FailureAnswers) {
  const std::string path = disk_.Join("one");
  const std::string id = Create(path, "one");
  std::filesystem::create_directory(disk_.Join("plain dir"));
  std::filesystem::create_directory(disk_.Join("bad json"));
  WriteWholeFile(disk_.Join("bad json/workspace.json"), "{not json");
  WriteWholeFile(disk_.Join("a file"), "x");
  std::filesystem::create_directory(disk_.Join("copy"));
  std::filesystem::copy_file(path + "/workspace.json", disk_.Join("copy/workspace.json"));

  // Each case gives a request, the expected status and the exact body. The table uses `path` and
  // `id`, so it is built only after the setup above.
  static const struct {
    const char* method;
    const char* target;
    std::string body;
    unsigned status;
    std::string answer;
  } kCases[] = {
      {"POST", "/api/v1/workspaces", "{\"name\":\"x\",\"path\":" + JsonString(path) + "}", 400,
       "{\"error_message\":\"configに既に存在しています\"}\n"},
      {"POST", "/api/v1/workspaces", "{\"name\":\"x\",\"path\":" + JsonString(path + "/") + "}",
       400, "{\"error_message\":\"ディスクに既に存在しています\"}\n"},
      {"POST", "/api/v1/workspaces",
       "{\"name\":\"x\",\"path\":" + JsonString(disk_.Join("plain dir")) + "}", 400,
       "{\"error_message\":\"ディスクに既に存在しています\"}\n"},
      {"POST", "/api/v1/workspaces",
       "{\"name\":\"x\",\"path\":" + JsonString(disk_.Join("no/parent")) + "}", 400,
       "{\"error_message\":\"ディスクに既に存在しています\"}\n"},
      {"POST", "/api/v1/workspaces", "", 400, "{\"message\":\"Request body can't be empty\"}\n"},
      {"POST", "/api/v1/workspaces/add",
       "{\"workspace_path\":" + JsonString(disk_.Join("missing")) + "}", 400,
       "{\"error_message\":\"The workspace doesn't exist.\"}\n"},
      {"POST", "/api/v1/workspaces/add",
       "{\"workspace_path\":" + JsonString(disk_.Join("a file")) + "}", 400,
       "{\"error_message\":\"The workspace doesn't exist.\"}\n"},
      {"POST", "/api/v1/workspaces/add",
       "{\"workspace_path\":" + JsonString(disk_.Join("plain dir")) + "}", 500,
       "{\"message\":\"Internal Server Error\"}\n"},
      {"POST", "/api/v1/workspaces/add",
       "{\"workspace_path\":" + JsonString(disk_.Join("bad json")) + "}", 500,
       "{\"message\":\"Internal Server Error\"}\n"},
      {"POST", "/api/v1/workspaces/add", "{\"workspace_path\":" + JsonString(path) + "}", 400,
       "{\"error_message\":\"このワークスペースはすでに登録されています id[" + id + "]\"}\n"},
      {"POST", "/api/v1/workspaces/add",
       "{\"workspace_path\":" + JsonString(disk_.Join("copy")) + "}", 400,
       "{\"error_message\":\"このワークスペースはすでに登録されています id[" + id + "]\"}\n"},
      {"POST", "/api/v1/workspaces/login", "{\"workspace_id\":\"unknown\"}", 400,
       "{\"error_message\":\"ワークスペースIDが登録されていません\"}\n"},
      {"POST", "/api/v1/workspaces/login", "", 400,
       "{\"message\":\"Request body can't be empty\"}\n"},
      {"POST", "/api/v1/workspaces/login", "{\"workspace_id\":1}", 400,
       "{\"message\":\"Unmarshal type error: expected=string, got=number, field=workspace_id, "
       "offset=17\"}\n"},
      {"POST", "/api/v1/workspaces/login", "{\"workspace_id\":", 400,
       "{\"message\":\"unexpected EOF\"}\n"},
      {"PUT", "/api/v1/workspaces", "", 405, "{\"message\":\"Method Not Allowed\"}\n"},
      {"PATCH", "/api/v1/workspaces", "{\"name\":\"x\"}", 401, "{\"message\":\"Unauthorized\"}\n"},
  };
  // Every case runs on its own connection; each failure message repeats the request so the failing
  // row can be found.
  for (const auto& c : kCases) {
    const auto response = Call(c.method, c.target, c.body);
    ASSERT_TRUE(response) << c.method << " " << c.target << " " << c.body;
    EXPECT_EQ(response->status, c.status) << c.method << " " << c.target << " " << c.body;
    EXPECT_EQ(response->body, c.answer) << c.method << " " << c.target << " " << c.body;
  }
  // The refused create with a missing parent must not have made the parent.
  EXPECT_FALSE(std::filesystem::exists(disk_.Join("no"))) << "nothing made for a missing parent";

  // A syntax error in the body, and a body of another type.
  const auto syntax = Call("POST", "/api/v1/workspaces/login", "{\"workspace_id\" 1}");
  ASSERT_TRUE(syntax);
  EXPECT_EQ(syntax->status, 400);
  EXPECT_TRUE(syntax->body.starts_with("{\"message\":\"Syntax error: offset=")) << syntax->body;
  // `Call` always sends JSON when there is a body, so a raw connection is needed to send
  // text/plain, which is refused with 415.
  HttpConnection connection(port_);
  const auto text = connection.Request("POST", "/api/v1/workspaces/login",
                                       {"Content-Type: text/plain"}, "workspace_id");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->status, 415);
  // An authorized DELETE that carries a text/plain body is also refused with 415, so the content
  // type is checked even where no body is read.
  const std::string token = Login(id);
  HttpConnection delete_connection(port_);
  const auto delete_text = delete_connection.Request(
      "DELETE", "/api/v1/workspaces", {"Content-Type: text/plain", Auth(id, token)}, "x");
  ASSERT_TRUE(delete_text);
  EXPECT_EQ(delete_text->status, 415);
}

// Deleting the directory behind a registered workspace keeps it listed, with "available" set to
// false.
TEST_F(WorkspaceTest, MissingDirectoryIsListedAsNotAvailable) {
  const std::string path = disk_.Join("gone");
  const std::string id = Create(path, "名前");
  std::filesystem::remove_all(path);
  const auto listed = Call("GET", "/api/v1/workspaces");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->body,
            "[{\"workspace_id\":\"" + id + "\",\"name\":\"名前\",\"available\":false}]\n");
  // The registry is checked before the disk.
  const auto again =
      Call("POST", "/api/v1/workspaces", "{\"name\":\"x\",\"path\":" + JsonString(path) + "}");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, "{\"error_message\":\"configに既に存在しています\"}\n");
}

// Eight threads create distinct workspaces at once. `ids` is sized beforehand so each thread
// writes only its own slot. After all joins, every id must be in the registry file, so no
// concurrent registration may overwrite another.
TEST_F(WorkspaceTest, ConcurrentRegistrationsAllReachTheSettings) {
  constexpr int kClients = 8;
  std::vector<std::thread> clients;
  std::vector<std::string> ids(kClients);
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] { ids[i] = Create(disk_.Join("ws" + std::to_string(i)), "w"); });
  }
  for (std::thread& client : clients) client.join();
  const std::string settings = Settings();
  for (const std::string& id : ids) {
    ASSERT_EQ(id.size(), 36u);
    EXPECT_NE(settings.find(id), std::string::npos) << id;
  }
}

// The directory name holds characters that are special in glob patterns. Every icon lookup below
// runs under this name.
TEST_F(WorkspaceTest, Icon) {
  const std::string path = disk_.Join("pattern*?[chars]");
  const std::string id = Create(path, "icons");
  const std::string auth = Auth(id, Login(id));
  // Builds a multipart body by hand with one part named "icon". The part's Content-Type is always
  // image/png, whatever the content or file name.
  auto upload = [&](std::string_view file_name, std::string_view content) {
    const std::string boundary = "XyZzy0123";
    std::string body = "--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"icon\"; filename=\"" +
                       std::string(file_name) + "\"\r\nContent-Type: image/png\r\n\r\n" +
                       std::string(content) + "\r\n--" + boundary + "--\r\n";
    HttpConnection connection(port_);
    return connection.Request("POST", "/api/v1/workspaces/icon",
                              {auth, "Content-Type: multipart/form-data; boundary=" + boundary},
                              body);
  };
  // Sorted so the directory listing compares the same whatever order the file system returns it
  // in.
  auto icons = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };

  const auto none = Call("GET", "/api/v1/workspaces/icon", "", {auth});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);
  // Without an icon, GET answers 404 with a JSON empty string as the body.
  EXPECT_EQ(none->body, "\"\"\n");

  // ICON.png and icons.png never count as the icon; they survive every upload and removal below.
  WriteWholeFile(path + "/ICON.png", "not an icon");
  WriteWholeFile(path + "/icons.png", "not an icon");
  // The explicit length 23 keeps the embedded NUL. The content also holds CRLF followed by
  // "--XyZzy", a prefix of the boundary, which the parser must not take as the end of the part.
  const std::string png("\x89PNG\r\n\x1a\n\0binary\r\n--XyZzy", 23);
  // The file is stored as "icon" plus the uploaded extension with its case kept: logo.PNG becomes
  // icon.PNG.
  auto stored = upload("logo.PNG", png);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 201);
  EXPECT_EQ(stored->body, "\"\"\n");
  EXPECT_EQ(ReadWholeFile(path + "/icon.PNG"), png);
  const auto fetched = Call("GET", "/api/v1/workspaces/icon", "", {auth});
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->status, 200);
  EXPECT_EQ(fetched->body, png);
  EXPECT_EQ(fetched->Header("Content-Type"), "image/png");
  EXPECT_TRUE(fetched->Header("Last-Modified"));

  // Only the extension of a backslash path is kept, so icon.jpg is written and icon.PNG is gone.
  ASSERT_TRUE(upload("C:\\pics\\pic.jpg", "jpeg bytes"));
  EXPECT_EQ(icons(),
            (std::vector<std::string>{"ICON.png", "icon.jpg", "icons.png", "workspace.json"}));
  // A name without an extension yields "icon." with a trailing dot, which again replaces the
  // previous icon.
  ASSERT_TRUE(upload("icon", "no extension"));
  EXPECT_EQ(icons(),
            (std::vector<std::string>{"ICON.png", "icon.", "icons.png", "workspace.json"}));

  // With three icon files present, GET serves the first in byte order: "icon." is a prefix of
  // "icon.gif", so it sorts first.
  WriteWholeFile(path + "/icon.gif", "GIF89a");
  WriteWholeFile(path + "/icon.png", "PNG");
  const auto first = Call("GET", "/api/v1/workspaces/icon", "", {auth});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, "no extension") << "icon. sorts before icon.gif";
  HttpConnection ranged(port_);
  // Byte positions 3 to 4 of "no extension" are "e" (3) and "x" (4), giving "ex" with status 206.
  const auto range = ranged.Request("GET", "/api/v1/workspaces/icon", {auth, "Range: bytes=3-4"});
  ASSERT_TRUE(range);
  EXPECT_EQ(range->status, 206);
  EXPECT_EQ(range->body, "ex");
  // Sending back the Last-Modified value unchanged yields 304 with an empty body.
  const std::string modified = *first->Header("Last-Modified");
  HttpConnection conditional(port_);
  const auto unchanged = conditional.Request("GET", "/api/v1/workspaces/icon",
                                             {auth, "If-Modified-Since: " + modified});
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->status, 304);
  EXPECT_EQ(unchanged->body, "");
  HttpConnection stale_range(port_);
  const auto whole =
      stale_range.Request("GET", "/api/v1/workspaces/icon",
                          {auth, "Range: bytes=3-4", "If-Range: Mon, 01 Jan 2001 00:00:00 GMT"});
  // The If-Range date is earlier than the file's modification, so the Range is ignored and the
  // whole file comes back.
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200) << "a stale If-Range sends the whole file";
  HttpConnection gzipped(port_);
  const auto compressed =
      gzipped.Request("GET", "/api/v1/workspaces/icon", {auth, "Accept-Encoding: gzip"});
  ASSERT_TRUE(compressed);
  EXPECT_EQ(compressed->Header("Content-Encoding"), "gzip");
  // The gzip-encoded body must decompress to the stored content.
  EXPECT_EQ(GunzipOrDie(compressed->body), "no extension");

  // Removal answers 201 with a JSON empty string both times, even when no icon is left to remove.
  for (int i = 0; i < 2; ++i) {
    const auto removed = Call("DELETE", "/api/v1/workspaces/icon", "", {auth});
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->status, 201);
    EXPECT_EQ(removed->body, "\"\"\n");
  }
  // Every icon.* file went, including those written by hand, while ICON.png and icons.png stayed.
  EXPECT_EQ(icons(), (std::vector<std::string>{"ICON.png", "icons.png", "workspace.json"}));

  // A JSON body on the upload route fails with 500, not with a client error.
  const auto not_multipart = Call("POST", "/api/v1/workspaces/icon", "{}", {auth});
  ASSERT_TRUE(not_multipart);
  EXPECT_EQ(not_multipart->status, 500);
}

TEST_F(WorkspaceTest, LargeIconUploadAfterContinue) {
  const std::string path = disk_.Join("large");
  const std::string id = Create(path, "large");
  const std::string auth = Auth(id, Login(id));
  // Over the 32 MiB kept in memory by the form parser: spilled and read back.
  std::string content(40 << 20, '\0');
  // Each byte is derived from its index, so bytes vary along the file and a dropped or reordered
  // chunk fails the comparison.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 % 251);
  const std::string boundary = "b0undary";
  const std::string head =
      "--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"icon\"; filename=\"big.bmp\"\r\n\r\n";
  const std::string tail = "\r\n--" + boundary + "--\r\n";
  HttpConnection connection(port_);
  // The part has no Content-Type of its own. Content-Length covers head, content and tail. Only
  // headers are sent until the server answers the Expect header.
  connection.SendRaw("POST /api/v1/workspaces/icon HTTP/1.1\r\nHost: localhost\r\n" + auth +
                     "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                     "\r\nExpect: 100-continue\r\nContent-Length: " +
                     std::to_string(head.size() + content.size() + tail.size()) + "\r\n\r\n");
  // The interim 100 must arrive before any body byte is sent.
  const auto interim = connection.ReadResponse();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  connection.SendRaw(head);
  connection.SendRaw(content);
  connection.SendRaw(tail);
  // The long wait allows for writing and reading back 40 MiB.
  const auto stored = connection.ReadResponse(false, std::chrono::seconds(60));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 201);
  // EXPECT_TRUE on the comparison keeps a failure from printing both 40 MiB strings.
  EXPECT_TRUE(ReadWholeFile(path + "/icon.bmp") == content);
}

}  // namespace
}  // namespace tolva::e2e
