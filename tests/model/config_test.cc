/*
 * Tests the workspace registry document. It covers NewConfig creating or reading config.json under
 * the test home, registering, looking up, updating and deleting workspaces, saving, and the
 * separate document used in end-to-end mode. RegistryLock serialises registrations, and one test
 * shows that a reader creating a missing document waits for the lock holder instead of writing
 * over its save. Unusable documents must make NewConfig fail and stay untouched.
 */
#include "model/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/model_fixture.h"

namespace tolva::model {
namespace {

using testing::ReadWholeFile;
using testing::WriteWholeFile;

// What a fresh or emptied registry writes: port 0 and a null workspace list, indented, with no
// trailing newline.
constexpr std::string_view kFreshDocument =
    "{\n  \"server_port\": 0,\n  \"workspace_list\": null\n}";

// Takes id, name and path in that order, matching the fields the tests read back.
Workspace MakeWorkspace(std::string id, std::string name, std::string path) {
  return {std::move(id), std::move(name), std::move(path)};
}

class ConfigTest : public testing::ModelTest {};

TEST_F(ConfigTest, NewConfigCreatesThePrivateDirectoryAndDocument) {
  const Result<Config> config = NewConfig();
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(config->config_file_path, HomePath(".tolva/config.json"));
  EXPECT_EQ(config->server_port, 0);
  // A fresh config has no workspace list at all, not an empty one.
  EXPECT_FALSE(config->GetWorkspaces());
  EXPECT_EQ(ReadWholeFile(HomePath(".tolva/config.json")), kFreshDocument);
  EXPECT_EQ(testing::FileMode(HomePath(".tolva")), 0700);
}

// A reader that finds the document missing creates it under the registry
// serialisation, so it cannot write over a registration saved meanwhile.
TEST_F(ConfigTest, CreatingAMissingDocumentWaitsForARegistration) {
  std::atomic<bool> registered = false;
  std::thread reader;
  {
    const RegistryLock lock;
    // The reader calls NewConfig on the missing document while the main thread holds the lock. It
    // must then see both the flag set and id1 in what it loads.
    reader = std::thread([&] {
      const Result<Config> config = NewConfig();
      ASSERT_TRUE(config) << config.error().message();
      EXPECT_TRUE(registered) << "the creation did not wait for the registration";
      EXPECT_TRUE(config->WorkspaceIdExists("id1")) << "the registration was overwritten";
    });
    // Gives the reader time to reach NewConfig while the lock is held, so a creation that did not
    // wait would happen before the registration.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Config config;
    // Load fails on the missing document, so the registration's own save creates it.
    ASSERT_FALSE(config.Load());  // missing: the registration creates it
    ASSERT_TRUE(config.AddWorkspace(MakeWorkspace("id1", "n", "/w")));
    ASSERT_TRUE(config.Save());
    registered = true;
  }
  reader.join();
  // A thread that holds the registry creates the document without waiting.
  std::filesystem::remove(HomePath(".tolva/config.json"));
  const RegistryLock lock;
  EXPECT_TRUE(NewConfig());
}

TEST_F(ConfigTest, NewConfigReadsAnExistingDocumentWithoutWritingIt) {
  std::filesystem::create_directory(HomePath(".tolva"));
  const std::string document =
      R"({"SERVER_PORT": 8080, "Workspace_List": [{"PATH": "/w", "workspace_id": "id1", "NAME": "n"}]})";
  WriteWholeFile(HomePath(".tolva/config.json"), document);
  const Result<Config> config = NewConfig();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->server_port, 8080);
  ASSERT_TRUE(config->GetWorkspaces());
  ASSERT_EQ(config->GetWorkspaces()->size(), 1u);
  EXPECT_EQ(config->GetWorkspaces()->front().path, "/w");
  EXPECT_EQ(config->GetWorkspaces()->front().name, "n");
  // Reading leaves the document byte for byte as it was written.
  EXPECT_EQ(ReadWholeFile(HomePath(".tolva/config.json")), document);
}

TEST_F(ConfigTest, AnUnusableDocumentIsNeverOverwritten) {
  std::filesystem::create_directory(HomePath(".tolva"));
  for (const std::string document :
       {"", "{\"server_port\": 1", "{\"server_port\": \"x\"}", "\xff\xfe{}", "[1,2]"}) {
    WriteWholeFile(HomePath(".tolva/config.json"), document);
    const Result<Config> config = NewConfig();
    ASSERT_FALSE(config) << document;
    EXPECT_NE(config.error().message().find(HomePath(".tolva/config.json")), std::string::npos)
        << config.error().message();
    EXPECT_EQ(ReadWholeFile(HomePath(".tolva/config.json")), document);
  }
}

TEST_F(ConfigTest, NewConfigFailsWhenTheDocumentCannotBeWritten) {
  // A regular file at the directory's path keeps the directory and the document from being
  // created.
  WriteWholeFile(HomePath(".tolva"), "a file where the directory belongs");
  EXPECT_FALSE(NewConfig());
}

TEST_F(ConfigTest, RegistryOperations) {
  Config config = *NewConfig();
  ASSERT_TRUE(config.AddWorkspace(MakeWorkspace("id1", "one", "/w/one")));
  ASSERT_TRUE(config.AddWorkspace(MakeWorkspace("id2", "two", "/w/one")))
      << "paths are not compared here";
  const Status duplicate = config.AddWorkspace(MakeWorkspace("id1", "again", "/w/x"));
  ASSERT_FALSE(duplicate);
  // The duplicate error message includes the id in brackets.
  EXPECT_EQ(duplicate.error().message(), "このワークスペースはすでに登録されています id[id1]");
  EXPECT_EQ(config.GetWorkspaces()->size(), 2u);

  EXPECT_TRUE(config.WorkspacePathExists("/w/one"));
  // Paths compare as exact strings, so a case change, a trailing slash, a trailing /. and a
  // missing leading slash all miss.
  for (const char* other : {"/W/one", "/w/one/", "/w/one/.", "w/one"}) {
    EXPECT_FALSE(config.WorkspacePathExists(other)) << other;
  }
  EXPECT_TRUE(config.WorkspaceIdExists("id2"));
  // Ids compare case-sensitively.
  EXPECT_FALSE(config.WorkspaceIdExists("ID2"));
  EXPECT_EQ(config.FindWorkspacePath("id2"), "/w/one");
  EXPECT_EQ(config.FindWorkspacePath("id3"), std::nullopt);

  // An update replaces the name and path of the entry with the same id, while an unknown id adds
  // nothing.
  config.UpdateWorkspace(MakeWorkspace("id2", "renamed", "/w/two"));
  config.UpdateWorkspace(MakeWorkspace("id9", "nobody", "/nowhere"));
  EXPECT_EQ(config.GetWorkspaces()->at(1).name, "renamed");
  EXPECT_EQ(config.GetWorkspaces()->at(1).path, "/w/two");
  EXPECT_EQ(config.GetWorkspaces()->size(), 2u);
  ASSERT_TRUE(config.Save());

  // A default-constructed Config loads the document the saved one wrote.
  Config reloaded;
  ASSERT_TRUE(reloaded.Load());
  EXPECT_EQ(reloaded.FindWorkspacePath("id2"), "/w/two");
}

TEST_F(ConfigTest, DeleteWorkspaceAndSave) {
  Config config = *NewConfig();
  ASSERT_TRUE(config.AddWorkspace(MakeWorkspace("id1", "one", "/w/one")));
  ASSERT_TRUE(config.Save());

  // An unknown id still rewrites the document with the same entries.
  std::filesystem::remove(HomePath(".tolva/config.json"));
  // Saving recreates the removed file even though nothing was deleted.
  ASSERT_TRUE(config.DeleteWorkspaceAndSave("unknown"));
  EXPECT_EQ(config.GetWorkspaces()->size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(HomePath(".tolva/config.json")));

  ASSERT_TRUE(config.DeleteWorkspaceAndSave("id1"));
  EXPECT_FALSE(config.GetWorkspaces()) << "the last removal makes the list absent";
  EXPECT_EQ(ReadWholeFile(HomePath(".tolva/config.json")), kFreshDocument);

  Config empty_list;
  empty_list.config_file_path = HomePath(".tolva/config.json");
  empty_list.workspace_list.emplace();
  // An emptied but present list is written the same way as an absent one.
  ASSERT_TRUE(empty_list.DeleteWorkspaceAndSave("x"));
  EXPECT_EQ(ReadWholeFile(HomePath(".tolva/config.json")), kFreshDocument)
      << "an emptied list is written as null";
}

TEST_F(ConfigTest, EndToEndModeUsesItsOwnDocument) {
  ASSERT_TRUE(NewConfig());  // start-up, before the mode is known
  const std::string normal = ReadWholeFile(HomePath(".tolva/config.json"));
  // Switching the mode changes where NewConfig reads and writes, and the normal document stays as
  // it was.
  SetE2ETestForTesting(true);
  Config config = *NewConfig();
  EXPECT_EQ(config.config_file_path, HomePath(".tolva/e2e-test/e2e-test-config.json"));
  config.server_port = 1;
  ASSERT_TRUE(config.Save());
  EXPECT_EQ(ReadWholeFile(HomePath(".tolva/config.json")), normal);
  // A later NewConfig reads the port back from the end-to-end document.
  EXPECT_EQ(NewConfig()->server_port, 1);
}

}  // namespace
}  // namespace tolva::model
