// The image endpoints and the cache endpoints, over HTTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "e2e/server_process.h"

namespace tolva::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ReadWholeFile;
using testing::TempDir;
using testing::WriteWholeFile;

const std::string kImages = TOLVA_TEST_IMAGES_DIR;
constexpr std::string_view kInternalError = "500 {\"message\":\"Internal Server Error\"}\n";
constexpr std::string_view kSystemTag = "_system_tag_uncategorized";

std::string Answer(const std::optional<HttpResponse>& response) {
  return response ? std::to_string(response->status) + " " + response->body : "no answer";
}

// The ids of the images of a listing answer, in order; "null" for null.
std::string ListedIds(const std::string& body) {
  if (body.find("\"images\":null") != std::string::npos) return "null";
  std::string ids;
  static const std::regex kId("\"image_id\":\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), kId); it != std::sregex_iterator();
       ++it) {
    if (!ids.empty()) ids += ',';
    ids += (*it)[1];
  }
  return "[" + ids + "]";
}

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = FreePort();
    ASSERT_TRUE(server_.StartAndWaitUntilServing({std::to_string(port_), "run-under-qa-rig"}));
    path_ = disk_.Join("ws");
    const auto created = Send("POST", "/api/v1/workspaces",
                              "{\"name\":\"w\",\"path\":" + JsonString(path_) + "}", {});
    ASSERT_EQ(created ? created->status : 0, 201u);
    workspace_id_ = Member(created->body, "workspace_id");
    const auto login = Send("POST", "/api/v1/workspaces/login",
                            "{\"workspace_id\":\"" + workspace_id_ + "\"}", {});
    ASSERT_EQ(login ? login->status : 0, 200u);
    auth_ =
        "Authorization: Basic " + Base64(workspace_id_ + ":" + Member(login->body, "access_token"));
  }

  std::optional<HttpResponse> Send(std::string_view method, std::string_view target,
                                   std::string_view json_body, std::vector<std::string> headers) {
    HttpConnection connection(port_);
    if (!json_body.empty()) headers.push_back("Content-Type: application/json");
    return connection.Request(method, target, headers, json_body);
  }
  std::optional<HttpResponse> Call(std::string_view method, std::string_view target,
                                   std::string_view json_body = "") {
    return Send(method, target, json_body, {auth_});
  }

  // Uploads `content` as `file_name` with the given text fields.
  std::optional<HttpResponse> Upload(std::string_view file_name, std::string_view content,
                                     const std::vector<std::pair<std::string, std::string>>& fields) {
    const std::string boundary = "bOuNdArY42";
    std::string body;
    for (const auto& [name, value] : fields) {
      body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
              "\"\r\n\r\n" + value + "\r\n";
    }
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"" +
            std::string(file_name) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
            std::string(content) + "\r\n--" + boundary + "--\r\n";
    HttpConnection connection(port_);
    return connection.Request("POST", "/api/v1/images",
                              {auth_, "Content-Type: multipart/form-data; boundary=" + boundary},
                              body);
  }
  // Uploads a small PNG; the new image's id.
  std::string UploadPng(const std::vector<std::pair<std::string, std::string>>& fields = {}) {
    const auto response = Upload("p.png", Png(), fields);
    EXPECT_EQ(response ? response->status : 0, 201u) << Answer(response);
    return response ? Member(response->body, "image_id") : "";
  }
  static std::string Png() { return ReadWholeFile(kImages + "/pngsuite/basn2c08.png"); }

  std::string NewTag(std::string_view name) {
    const auto response = Call("POST", "/api/v1/tags", "{\"name\":" + JsonString(name) + "}");
    EXPECT_EQ(response ? response->status : 0, 201u) << Answer(response);
    return response ? Member(response->body, "tag_id") : "";
  }

  // The stored document of an image.
  std::string Document(const std::string& id) const {
    return ReadWholeFile(path_ + "/images/" + id + ".image/imageinfo.json");
  }
  // The listing's answer for a query.
  std::string Listing(std::string_view query = "") {
    const auto response = Call("GET", "/api/v1/images" + std::string(query));
    EXPECT_EQ(response ? response->status : 0, 200u) << Answer(response);
    return response ? response->body : "";
  }

  TempDir home_;
  TempDir disk_;
  ServerProcess server_{home_};
  int port_ = 0;
  std::string path_;
  std::string workspace_id_;
  std::string auth_;
};

TEST_F(ImageTest, UploadWithoutTagsGetsTheSystemTagAndServesBothFiles) {
  EXPECT_EQ(Listing(), "{\"page\":1,\"images\":[]}\n") << "no images directory: []";
  const std::string jpeg = ReadWholeFile(kImages + "/exif-orientation/Landscape_6.jpg");
  const auto uploaded = Upload("C:\\pictures\\Land.scape.JPG", jpeg, {{"memo", "m"}, {"author", "a"}});
  ASSERT_TRUE(uploaded);
  ASSERT_EQ(uploaded->status, 201u) << uploaded->body;
  const std::string id = Member(uploaded->body, "image_id");
  EXPECT_EQ(uploaded->body, "{\"image_id\":\"" + id + "\"}\n");

  const std::string document = Document(id);
  EXPECT_NE(document.find("\"file_name\": \"Land.scape\",\n  \"ext\": \"JPG\""), std::string::npos)
      << document;
  EXPECT_NE(document.find("\"memo\": \"m\",\n  \"author\": \"a\""), std::string::npos);
  EXPECT_NE(document.find("\"tags\": [\n    \"" + std::string(kSystemTag) + "\"\n  ]"),
            std::string::npos);
  EXPECT_EQ(ListedIds(Listing()), "[" + id + "]");

  const auto original = Call("GET", "/api/v1/images/" + id + "/file?image_size=original");
  ASSERT_TRUE(original);
  EXPECT_EQ(original->status, 200u);
  EXPECT_EQ(original->body, jpeg);
  const auto thumbnail = Call("GET", "/api/v1/images/" + id + "/file?image_size=thumbnail");
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(thumbnail->status, 200u);
  EXPECT_EQ(thumbnail->Header("Content-Type"), "image/jpeg");
  EXPECT_EQ(thumbnail->body.substr(0, 2), "\xFF\xD8");
  for (const char* option : {"thumb", "", "ORIGINAL"}) {
    EXPECT_EQ(Answer(Call("GET", "/api/v1/images/" + id + "/file?image_size=" + option)),
              "400 {\"error_message\":\"invalid option.\"}\n");
  }
  EXPECT_EQ(Answer(Call("GET", "/api/v1/images/" + id + "/file")),
            "400 {\"error_message\":\"invalid option.\"}\n");
  EXPECT_EQ(Answer(Call("GET", "/api/v1/images/nope/file?image_size=zzz")), kInternalError);
}

TEST_F(ImageTest, UploadTagsAndTheirRefusals) {
  const std::string a = NewTag("a");
  const std::string b = NewTag("b");
  const std::string tagged = UploadPng({{"tags", a + ",," + b + ","}});
  EXPECT_NE(Document(tagged).find("\"tags\": [\n    \"" + a + "\",\n    \"" + b + "\"\n  ]"),
            std::string::npos)
      << Document(tagged);

  // An unknown second tag: 400, and the image stays stored without any tag,
  // on disk and in the listing (the first tag was never saved).
  const auto refused = Upload("p.png", Png(), {{"tags", a + ",unknown"}, {"memo", "m"}});
  EXPECT_EQ(Answer(refused), "400 {\"error_message\":\"invalid tag_id\"}\n");
  const auto repeated = Upload("p.png", Png(), {{"tags", b + "," + b}});
  EXPECT_EQ(Answer(repeated), kInternalError);

  const std::string listing = Listing();
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '{') - 1, 3) << listing;
  EXPECT_EQ(Listing("?tags=" + a + "&tag_search_type=or").find(tagged) != std::string::npos, true);
  EXPECT_EQ(ListedIds(Listing("?tags=" + a + "&tag_search_type=and")), "[" + tagged + "]");
  EXPECT_EQ(ListedIds(Listing("?tags=" + b + "&tag_search_type=and")), "[" + tagged + "]");
  // The two refused uploads carry no tags at all: null in the listing.
  size_t untagged = 0;
  for (size_t at = listing.find("\"tags\":null"); at != std::string::npos;
       at = listing.find("\"tags\":null", at + 1)) {
    ++untagged;
  }
  EXPECT_EQ(untagged, 2u) << listing;
}

TEST_F(ImageTest, ListingsAreNewestFirstInEveryOrderOfUploads) {
  const std::string a = NewTag("a");
  const std::string first = UploadPng({{"tags", a}});
  const std::string second = UploadPng();
  const std::string third = UploadPng({{"tags", a}});
  EXPECT_EQ(ListedIds(Listing()), "[" + third + "," + second + "," + first + "]");
  EXPECT_EQ(ListedIds(Listing("?tags=" + a + "&tag_search_type=or")),
            "[" + third + "," + first + "]");
  // Retagging the oldest changes no order.
  EXPECT_EQ(Answer(Call("DELETE", "/api/v1/images/" + first + "/tags/" + a)), "204 ");
  EXPECT_EQ(ListedIds(Listing("?tags=" + a + "&tag_search_type=and")), "[" + third + "]");
  EXPECT_EQ(ListedIds(Listing()), "[" + third + "," + second + "," + first + "]");
  // Unknown images: framework errors for every change.
  EXPECT_EQ(Answer(Call("PATCH", "/api/v1/images/nope/tags", "{\"tag_id\":\"" + a + "\"}")),
            kInternalError);
  EXPECT_EQ(Answer(Call("DELETE", "/api/v1/images/nope/tags/" + a)), kInternalError);
}

TEST_F(ImageTest, PageNumbersAndSearchTypes) {
  UploadPng();
  struct Case {
    const char* page;
    const char* answered;
  };
  const Case cases[] = {{"", "1"},       {"&page=0", "1"},   {"&page=-3", "1"},
                        {"&page=abc", "1"}, {"&page=2.5", "1"}, {"&page=%2B2", "2"},
                        {"&page=1", "1"},  {"&page=9223372036854775807", "9223372036854775807"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const std::string body = Listing("?x=1" + std::string(c.page));
    EXPECT_EQ(body.substr(0, body.find(",")), "{\"page\":" + std::string(c.answered));
    EXPECT_EQ(ListedIds(body) == "[]", std::string(c.answered) != "1");
  }
  EXPECT_EQ(Answer(Call("GET", "/api/v1/images?tags=x&tag_search_type=AND")),
            "400 {\"error_message\":\"Unknown search type.\"}\n");
  EXPECT_EQ(ListedIds(Listing("?tag_search_type=AND")).size() > 2, true) << "ignored without tags";
  EXPECT_EQ(Listing("?tags=nobody&tag_search_type=or"), "{\"page\":1,\"images\":null}\n");
}

TEST_F(ImageTest, ChangingAuthorMemoAndTags) {
  const std::string a = NewTag("a");
  const std::string id = UploadPng({{"author", "old"}});
  const auto patched = Call("PATCH", "/api/v1/images/" + id, "{\"memo\":\"new memo\"}");
  ASSERT_TRUE(patched);
  EXPECT_EQ(patched->status, 200u);
  EXPECT_NE(patched->body.find("\"memo\":\"new memo\",\"author\":\"\""), std::string::npos)
      << patched->body;
  EXPECT_EQ(Answer(Call("PATCH", "/api/v1/images/missing", "{\"memo\":\"x\"}")), kInternalError);

  const std::string tags_of = "/api/v1/images/" + id + "/tags";
  EXPECT_EQ(Answer(Call("PATCH", tags_of, "{\"tag_id\":\"" + a + "\"}")), "204 ");
  EXPECT_NE(Document(id).find("\"tags\": [\n    \"" + a + "\"\n  ]"), std::string::npos)
      << "the system tag went";
  EXPECT_EQ(Answer(Call("PATCH", tags_of, "{\"tag_id\":\"" + a + "\"}")),
            "400 {\"error_message\":\"このタグは既に登録されています\"}\n");
  EXPECT_EQ(Answer(Call("PATCH", tags_of, "{\"tag_id\":\"unknown\"}")),
            "400 {\"error_message\":\"invalid tag_id\"}\n");
  EXPECT_EQ(Answer(Call("PATCH", tags_of, "{\"tag_id\":\"" + std::string(kSystemTag) + "\"}")),
            "204 ");
  EXPECT_NE(Document(id).find("\"" + a + "\",\n    \"" + std::string(kSystemTag) + "\""),
            std::string::npos)
      << Document(id);

  EXPECT_EQ(Answer(Call("DELETE", tags_of + "/" + std::string(kSystemTag))), "204 ");
  EXPECT_EQ(Answer(Call("DELETE", tags_of + "/never-attached")), "204 ");
  EXPECT_EQ(Answer(Call("DELETE", tags_of + "/" + a)), "204 ");
  EXPECT_NE(Document(id).find("\"tags\": null"), std::string::npos) << "no system tag back";
  EXPECT_EQ(Listing("?tags=" + a + "&tag_search_type=or"), "{\"page\":1,\"images\":null}\n");
}

TEST_F(ImageTest, IdsWithSeparatorsNeverReachTheDisk) {
  UploadPng();
  // A document outside the images directory that a separator could reach.
  fs::create_directories(path_ + "/evil.image");
  WriteWholeFile(path_ + "/evil.image/imageinfo.json", "{\"image_id\":\"evil\"}");
  for (const char* id : {"..%5Cevil", "..%2Fevil", "..\\evil", "a%2F..%2F..%2Fevil"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Answer(Call("PATCH", "/api/v1/images/" + std::string(id), "{\"memo\":\"x\"}")),
              kInternalError);
    EXPECT_EQ(Answer(Call("GET", "/api/v1/images/" + std::string(id) + "/file?image_size=original")),
              kInternalError);
  }
  EXPECT_EQ(ReadWholeFile(path_ + "/evil.image/imageinfo.json"), "{\"image_id\":\"evil\"}");
}

TEST_F(ImageTest, TheCacheEndpoints) {
  const std::string id = UploadPng();
  // A change made on disk behind the server's back shows after a rebuild only.
  std::string document = Document(id);
  const size_t memo = document.find("\"memo\": \"\"");
  ASSERT_NE(memo, std::string::npos);
  document.replace(memo, 10, "\"memo\": \"edited\"");
  WriteWholeFile(path_ + "/images/" + id + ".image/imageinfo.json", document);
  EXPECT_EQ(Listing().find("edited"), std::string::npos);
  EXPECT_EQ(Answer(Call("POST", "/api/v1/workspaces/reflesh_cache")), "200 \"\"\n");
  EXPECT_NE(Listing().find("\"memo\":\"edited\""), std::string::npos);

  // The reset drops every cache; the next listing rebuilds.
  document.replace(document.find("edited"), 6, "second");
  WriteWholeFile(path_ + "/images/" + id + ".image/imageinfo.json", document);
  EXPECT_EQ(Answer(Send("POST", "/e2etest/resetcache", "", {})), "200 \"\"\n");
  EXPECT_NE(Listing().find("\"memo\":\"second\""), std::string::npos);

  // A rebuild that fails (a document that cannot be read: a directory in
  // its place) answers an error, not success, and so does a listing that
  // needs the rebuild.
  const std::string broken = path_ + "/images/broken.image/imageinfo.json";
  fs::create_directories(broken);
  EXPECT_EQ(Answer(Call("POST", "/api/v1/workspaces/reflesh_cache")), kInternalError);
  EXPECT_EQ(Answer(Send("POST", "/e2etest/resetcache", "", {})), "200 \"\"\n");
  EXPECT_EQ(Answer(Call("GET", "/api/v1/images")), kInternalError);
  fs::remove_all(path_ + "/images/broken.image");
  EXPECT_EQ(ListedIds(Listing()), "[" + id + "]");
}

TEST_F(ImageTest, UploadsWithoutAPictureAndFilesThatAreGone) {
  // Not a multipart form, or no part named "image": framework errors.
  EXPECT_EQ(Answer(Call("POST", "/api/v1/images", "{\"image\":\"x\"}")), kInternalError);
  const auto no_part = [&] {
    const std::string body =
        "--b\r\nContent-Disposition: form-data; name=\"memo\"\r\n\r\nm\r\n--b--\r\n";
    HttpConnection connection(port_);
    return connection.Request("POST", "/api/v1/images",
                              {auth_, "Content-Type: multipart/form-data; boundary=b"}, body);
  }();
  EXPECT_EQ(Answer(no_part), kInternalError);
  // A picture that is no picture: refused, and nothing of it stays.
  EXPECT_EQ(Answer(Upload("x.webp", ReadWholeFile(kImages + "/webp/" +
                                                  fs::directory_iterator(kImages + "/webp")
                                                      ->path()
                                                      .filename()
                                                      .string()),
                          {})),
            kInternalError);
  EXPECT_FALSE(fs::exists(path_ + "/images"));

  // The stored file gone: 404 with the framework body.
  const std::string id = UploadPng();
  fs::remove(path_ + "/images/" + id + ".image/p_thumb.jpg");
  EXPECT_EQ(Answer(Call("GET", "/api/v1/images/" + id + "/file?image_size=thumbnail")),
            "404 {\"message\":\"Not Found\"}\n");
  const auto original = Call("GET", "/api/v1/images/" + id + "/file?image_size=original");
  EXPECT_EQ(original ? original->status : 0, 200u);
}

TEST_F(ImageTest, GroupsFormListReorderAndDissolve) {
  const std::string tag = NewTag("t");
  const std::string a = UploadPng();
  const std::string b = UploadPng({{"tags", tag}});
  const std::string c = UploadPng();
  EXPECT_EQ(Answer(Call("POST", "/api/v1/images/group", "{\"images\":\"" + a + "\"}")),
            kInternalError)
      << "one image makes no group";
  const auto grouped =
      Call("POST", "/api/v1/images/group", "{\"images\":\"" + a + ",," + b + "\"}");
  ASSERT_TRUE(grouped);
  ASSERT_EQ(grouped->status, 201u) << grouped->body;
  EXPECT_EQ(ListedIds(grouped->body), "[" + a + "," + b + "]");
  const std::string group = Member(grouped->body, "group_id");
  EXPECT_EQ(group.size(), 36u);
  EXPECT_NE(grouped->body.find("\"sort_of_group\":1,\"is_group_thumb_nail\":true"),
            std::string::npos);
  EXPECT_EQ(ListedIds(Listing()), "[" + c + "," + a + "]") << "b is behind its thumbnail";

  const std::string members = "/api/v1/images/group/" + group;
  EXPECT_EQ(ListedIds(Call("GET", members)->body), "[" + a + "," + b + "]");
  EXPECT_EQ(Answer(Call("GET", "/api/v1/images/group/unknown")),
            "404 {\"error_message\":\"group_id Not Found\"}\n");

  // b first (and thumbnail, with a's tags added to its own), an unknown id
  // using up position 2, a third.
  EXPECT_EQ(Answer(Call("PATCH", "/api/v1/images/group/sort",
                        "{\"images\":[\"" + b + "\",\"zzz\",\"" + a + "\"]}")),
            "200 \"\"\n");
  const std::string sorted = Call("GET", members)->body;
  EXPECT_EQ(ListedIds(sorted), "[" + b + "," + a + "]");
  EXPECT_NE(sorted.find("\"sort_of_group\":3,\"is_group_thumb_nail\":false"), std::string::npos)
      << sorted;
  EXPECT_NE(Document(b).find("\"" + tag + "\",\n    \"" + std::string(kSystemTag) + "\""),
            std::string::npos)
      << "the old thumbnail's system tag handed over after b's own tag: " << Document(b);
  EXPECT_EQ(ListedIds(Listing()), "[" + c + "," + b + "]");
  EXPECT_EQ(Answer(Call("PATCH", "/api/v1/images/group/sort", "{\"images\":[]}")),
            "400 {\"error_message\":\"images is empty\"}\n");
  EXPECT_EQ(Answer(Call("PATCH", "/api/v1/images/group/sort", "{\"images\":[\"" + c + "\"]}")),
            "404 {\"error_message\":\"group_id Not Found\"}\n")
      << "c belongs to no group";

  EXPECT_EQ(Answer(Call("DELETE", members)), "200 \"\"\n");
  EXPECT_EQ(ListedIds(Listing()), "[" + c + "," + b + "," + a + "]");
  EXPECT_EQ(Answer(Call("DELETE", members)), kInternalError);
  EXPECT_EQ(Answer(Call("GET", members)), "404 {\"error_message\":\"group_id Not Found\"}\n");
}

TEST(ImageTestWithoutE2EMode, TheResetRouteDoesNotExist) {
  TempDir home;
  ServerProcess server(home);
  const int port = FreePort();
  ASSERT_TRUE(server.StartAndWaitUntilServing({std::to_string(port)}));
  HttpConnection connection(port);
  EXPECT_EQ(Answer(connection.Request("POST", "/e2etest/resetcache")),
            "404 {\"message\":\"Not Found\"}\n");
}

}  // namespace
}  // namespace tolva::e2e
