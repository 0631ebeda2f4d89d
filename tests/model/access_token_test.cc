/*
 * Tests the access token store. GenerateAccessToken issues tokens into a JSON document under the
 * test home, NewAccessToken loads that document, GetWorkspaceId looks a token up, and
 * DeleteExpireToken drops tokens older than one calendar week. The fixture fixes the clock at kNow
 * through env_, and StoreTokenIssuedBefore saves a store directly so expiry can be tested at exact
 * ages. Tests capture standard output to check printed messages, and also check file modes, broken
 * documents and issues from several threads at once.
 */
#include "model/access_token.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "helper/timestamp.h"
#include "support/model_fixture.h"

namespace tolva::model {
namespace {

using testing::ReadWholeFile;
using testing::WriteWholeFile;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// 2026-12-15T12:00:00.5+09:00
constexpr helper::Timestamp kNow{1797303600, 500000000, 9 * 3600};

// Builds on ModelTest, which provides env_ and HomePath; every test here starts with the clock at
// kNow.
class AccessTokenTest : public testing::ModelTest {
 protected:
  AccessTokenTest() { env_.SetNow(kNow); }
  std::string TokenPath() const { return HomePath(".tolva/access_token.json"); }

  // Writes a store holding one token issued `age_seconds` before now.
  void StoreTokenIssuedBefore(int64_t age_seconds, const std::string& token) {
    // The store starts empty, so the saved document holds just this one token.
    AccessToken store;
    store.file_path = TokenPath();
    helper::Timestamp issued = kNow;
    // Only the seconds move back; the nanoseconds and the UTC offset stay as in kNow.
    issued.unix_seconds -= age_seconds;
    store.access_token_list.push_back({"ws", token, issued});
    ASSERT_TRUE(store.Save());
  }
};

TEST_F(AccessTokenTest, FirstIssueCreatesThePrivateDocument) {
  CaptureStdout();
  const Result<std::string> token = GenerateAccessToken("ws-1");
  // The missing-file message is printed with no trailing newline.
  EXPECT_EQ(GetCapturedStdout(), "[AccessToken Model] file not exists. [" + TokenPath() + "]");
  ASSERT_TRUE(token);
  EXPECT_EQ(token->size(), 36u);
  EXPECT_EQ(ReadWholeFile(TokenPath()),
            "{\n"
            "  \"access_token_list\": [\n"
            "    {\n"
            "      \"workspace_id\": \"ws-1\",\n"
            "      \"access_token\": \"" +
                *token +
                "\",\n"
                "      \"generated_at\": \"2026-12-15T12:00:00.5+09:00\"\n"
                "    }\n"
                "  ]\n"
                "}");
  // The token file is readable and writable only by its owner, and the directory is accessible
  // only by its owner.
  EXPECT_EQ(testing::FileMode(TokenPath()), 0600);
  EXPECT_EQ(testing::FileMode(HomePath(".tolva")), 0700);
}

TEST_F(AccessTokenTest, LookUpFindsEveryIssuedTokenByExactText) {
  CaptureStdout();
  const std::string first = *GenerateAccessToken("ws-1");
  const std::string second = *GenerateAccessToken("ws-1");
  const std::string other = *GenerateAccessToken("ws-2");
  GetCapturedStdout();
  // Two issues for the same workspace get distinct tokens, and both stay valid.
  EXPECT_NE(first, second);

  AccessToken store = *NewAccessToken();
  EXPECT_EQ(store.GetWorkspaceId(first), "ws-1");
  EXPECT_EQ(store.GetWorkspaceId(second), "ws-1");
  EXPECT_EQ(store.GetWorkspaceId(other), "ws-2");
  std::string upper = first;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // Lookup is exact: an empty string, the upper-cased token, one character short and one character
  // longer all miss.
  for (const std::string& wrong : {std::string(), upper, first.substr(1), first + "0"}) {
    EXPECT_EQ(store.GetWorkspaceId(wrong), std::nullopt) << wrong;
  }
}

TEST_F(AccessTokenTest, ExpiresSevenCalendarDaysAfterIssue) {
  constexpr int64_t kWeek = 7 * 86400;  // Tokyo has no daylight-saving time
  static const struct {
    int64_t age_seconds;
    bool valid;
  } kCases[] = {{0, true}, {kWeek - 1, true}, {kWeek, true}, {kWeek + 1, false}};
  for (const auto& c : kCases) {
    StoreTokenIssuedBefore(c.age_seconds, "tok");
    AccessToken store = *NewAccessToken();
    EXPECT_EQ(store.GetWorkspaceId("tok").has_value(), c.valid) << c.age_seconds;
  }

  // The next issue removes the expired token from the document.
  StoreTokenIssuedBefore(kWeek + 1, "old");
  const std::string fresh = *GenerateAccessToken("ws");
  AccessToken store = *NewAccessToken();
  // Only the fresh token remains, so issuing also removed the expired one before saving.
  ASSERT_EQ(store.access_token_list.size(), 1u);
  EXPECT_EQ(store.access_token_list[0].access_token, fresh);
}

TEST_F(AccessTokenTest, CalendarWeekAcrossDaylightSavingTime) {
  testing::ScopedTimeZone berlin("Europe/Berlin");
  // 2022-03-30T12:00:00+02:00; one calendar week earlier is 167 hours before.
  env_.SetNow(helper::LocalTimestamp(1648634400, 0));
  AccessToken store;
  store.access_token_list = {{"ws", "in", helper::LocalTimestamp(1648634400 - 167 * 3600, 0)},
                             {"ws", "out", helper::LocalTimestamp(1648634400 - 167 * 3600 - 1, 0)}};
  store.DeleteExpireToken();
  ASSERT_EQ(store.access_token_list.size(), 1u);
  EXPECT_EQ(store.access_token_list[0].access_token, "in");
}

TEST_F(AccessTokenTest, DocumentShapes) {
  std::filesystem::create_directory(HomePath(".tolva"));
  // A missing, null or empty list, or only unknown members, all load as an empty store.
  for (const char* document : {"{}", R"({"access_token_list": null})",
                               R"({"access_token_list": []})", R"({"other": 1})"}) {
    WriteWholeFile(TokenPath(), document);
    const Result<AccessToken> store = NewAccessToken();
    ASSERT_TRUE(store) << document;
    EXPECT_TRUE(store->access_token_list.empty());
  }

  for (const char* broken :
       {"", "not json", R"({"access_token_list": [{"generated_at": "soon"}]})"}) {
    WriteWholeFile(TokenPath(), broken);
    CaptureStdout();
    const Result<AccessToken> store = NewAccessToken();
    EXPECT_EQ(GetCapturedStdout(),
              "[AccessToken Model] faild to unmarshal json file. [" + TokenPath() + "]");
    EXPECT_FALSE(store) << broken;
    EXPECT_FALSE(GenerateAccessToken("ws")) << "an issue fails too";
    EXPECT_EQ(ReadWholeFile(TokenPath()), broken) << "and writes nothing";
  }
}

TEST_F(AccessTokenTest, ConcurrentIssuesKeepEveryToken) {
  CaptureStdout();
  // Four threads issue ten tokens each into their own slots, so no slot is shared. value_or("")
  // turns a failed issue into an empty string, which the final lookup cannot find.
  std::vector<std::thread> threads;
  std::vector<std::string> tokens(40);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) tokens[t * 10 + i] = GenerateAccessToken("ws").value_or("");
    });
  }
  for (std::thread& thread : threads) thread.join();
  GetCapturedStdout();
  AccessToken store = *NewAccessToken();
  // All 40 tokens must survive, so issues that run at once must not overwrite each other's saves.
  EXPECT_EQ(store.access_token_list.size(), 40u);
  for (const std::string& token : tokens) EXPECT_EQ(store.GetWorkspaceId(token), "ws");
}

TEST(ConstantTimeEquals, Cases) {
  // Strings compare equal only with the same length and content; the empty string equals only
  // itself.
  EXPECT_TRUE(ConstantTimeEquals("", ""));
  EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "ab"));
  EXPECT_FALSE(ConstantTimeEquals("", "a"));
}

}  // namespace
}  // namespace tolva::model
