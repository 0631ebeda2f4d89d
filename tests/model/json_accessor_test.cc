/*
 * Tests FileSystem's JSON save and read: the exact document bytes, read failures and the read size
 * limit, creating one missing directory level, permission bits, and that a failed, crashed or
 * concurrent save never leaves a partial document or a stray temporary file. InterruptingEnv wraps
 * the POSIX Env and counts each file operation a save makes, failing or ending the process at a
 * chosen one. A run with stop_at 0 only counts the steps; later runs stop at each step in turn.
 * Crash runs take place in a forked child, so the parent can inspect the file afterwards.
 */
#include "model/json_accessor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "model/config.h"
#include "support/test_env.h"

namespace tolva::model {
namespace {

using testing::FileMode;
using testing::ReadWholeFile;
using testing::TempDir;
using testing::WriteWholeFile;

// The first path holds &, < and > to exercise escaping, and the names include non-ASCII text and
// an empty string; kTwoWorkspacesDocument is the exact encoding of this config.
Config TwoWorkspaces() {
  Config config;
  config.server_port = 22113;
  config.workspace_list = std::vector<WorkspaceInfo>{
      {"/data/photos & <more>", "0b4c3d5e-8f1a-4b2c-9d3e-4f5a6b7c8d9e", "写真"},
      {"/data/other", "1c5d4e6f-9a2b-4c3d-8e4f-5a6b7c8d9e0f", ""}};
  return config;
}

constexpr std::string_view kTwoWorkspacesDocument =
    "{\n"
    "  \"server_port\": 22113,\n"
    "  \"workspace_list\": [\n"
    "    {\n"
    "      \"path\": \"/data/photos \\u0026 \\u003cmore\\u003e\",\n"
    "      \"workspace_id\": \"0b4c3d5e-8f1a-4b2c-9d3e-4f5a6b7c8d9e\",\n"
    "      \"name\": \"写真\"\n"
    "    },\n"
    "    {\n"
    "      \"path\": \"/data/other\",\n"
    "      \"workspace_id\": \"1c5d4e6f-9a2b-4c3d-8e4f-5a6b7c8d9e0f\",\n"
    "      \"name\": \"\"\n"
    "    }\n"
    "  ]\n"
    "}";

// Sorted file names in dir, used to prove that a save leaves only the target and no temporary or
// backup file.
std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileSystem, SaveWritesTheExactLayoutAndReadGivesItBack) {
  TempDir dir;
  const std::string path = dir.Join("config.json");
  ASSERT_TRUE(FileSystem().SaveJson(path, TwoWorkspaces()));
  EXPECT_EQ(ReadWholeFile(path), kTwoWorkspacesDocument);
  const Result<std::string> read = FileSystem().ReadJson(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, kTwoWorkspacesDocument);

  // Saving a shorter document over a longer one leaves nothing of the old.
  ASSERT_TRUE(FileSystem().SaveJson(path, Config{}));
  // A Config with no workspace list encodes the list as null, and none of the longer old bytes
  // remain after it.
  EXPECT_EQ(ReadWholeFile(path), "{\n  \"server_port\": 0,\n  \"workspace_list\": null\n}");
  // After two saves only config.json exists.
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"config.json"});
}

TEST(FileSystem, ReadFailures) {
  TempDir dir;
  const Result<std::string> missing = FileSystem().ReadJson(dir.Join("none.json"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().IsNotFound());
  // A directory path fails rather than reading as empty.
  EXPECT_FALSE(FileSystem().ReadJson(dir.path())) << "a directory";
  WriteWholeFile(dir.Join("big"), std::string(100, 'x'));
  // The second argument is a byte limit: a 100-byte file fails with 99 and reads with 100, so a
  // file exactly at the limit is accepted.
  EXPECT_FALSE(helper::PosixEnv().ReadFile(dir.Join("big"), 99));
  EXPECT_TRUE(helper::PosixEnv().ReadFile(dir.Join("big"), 100));
}

TEST(FileSystem, CreatesOneMissingDirectoryLevel) {
  TempDir dir;
  // The parent directory new/ did not exist and is created.
  EXPECT_TRUE(FileSystem().SaveJson(dir.Join("new/doc.json"), Config{}));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.Join("new/doc.json")));

  // With two missing levels the save is refused with NotFound, and not even the first level a/ is
  // created.
  const Status nested = FileSystem().SaveJson(dir.Join("a/b/doc.json"), Config{});
  ASSERT_FALSE(nested);
  EXPECT_TRUE(nested.error().IsNotFound());
  EXPECT_FALSE(std::filesystem::exists(dir.Join("a")));
}

TEST(FileSystem, PermissionBits) {
  TempDir dir;
  // umask is shared by the whole process; setting 022 makes the default 0666 come out as a known
  // 0644, and the old value is put back at the end.
  const mode_t old_umask = ::umask(022);
  const std::string shared = dir.Join("shared.json");
  ASSERT_TRUE(FileSystem().SaveJson(shared, Config{}));
  EXPECT_EQ(FileMode(shared), 0644) << "0666 less the umask";
  ::chmod(shared.c_str(), 0640);
  // A replaced document keeps the 0640 set on the old file instead of getting the default again.
  ASSERT_TRUE(FileSystem().SaveJson(shared, Config{}));
  EXPECT_EQ(FileMode(shared), 0640) << "a replaced document keeps its bits";

  const std::string secret = dir.Join("private/secret.json");
  // owner_only forces 0600 even over an existing 0644 file, unlike the default save, and dir_mode
  // sets the bits of the directory the save creates.
  const SaveOptions owner_only{.dir_mode = 0700, .owner_only = true};
  ASSERT_TRUE(FileSystem().SaveJson(secret, Config{}, owner_only));
  EXPECT_EQ(FileMode(dir.Join("private")), 0700);
  EXPECT_EQ(FileMode(secret), 0600);
  ::chmod(secret.c_str(), 0644);
  ASSERT_TRUE(FileSystem().SaveJson(secret, Config{}, owner_only));
  EXPECT_EQ(FileMode(secret), 0600);
  ::umask(old_umask);
}

// Counts the steps of a save and interrupts the one numbered `stop_at`:
// either it fails, or the process ends on the spot as in a crash.
class InterruptingEnv : public helper::EnvWrapper {
 public:
  enum class Mode { kFail, kCrash };
  InterruptingEnv(int stop_at, Mode mode)
      : EnvWrapper(helper::PosixEnv()), stop_at_(stop_at), mode_(mode) {}

  int steps() const { return steps_; }

  // Each overridden operation counts as one step before it is passed on; the opened file is
  // wrapped so that Append, Sync and Close count too.
  Result<std::unique_ptr<helper::WritableFile>> NewExclusiveFile(const std::string& path,
                                                                 mode_t mode) override {
    if (Status s = Step(); !s) return std::unexpected(s.error());
    Result<std::unique_ptr<helper::WritableFile>> file = target().NewExclusiveFile(path, mode);
    if (!file) return file;
    return std::make_unique<File>(*this, std::move(*file));
  }
  Status SetFileMode(const std::string& path, mode_t mode) override {
    if (Status s = Step(); !s) return s;
    return target().SetFileMode(path, mode);
  }
  Status RenameFile(const std::string& from, const std::string& to) override {
    if (Status s = Step(); !s) return s;
    return target().RenameFile(from, to);
  }
  Status SyncDir(const std::string& path) override {
    if (Status s = Step(); !s) return s;
    return target().SyncDir(path);
  }

 private:
  class File : public helper::WritableFile {
   public:
    File(InterruptingEnv& env, std::unique_ptr<helper::WritableFile> file)
        : env_(env), file_(std::move(file)) {}
    Status Append(std::string_view data) override {
      // Half of the data reaches the file before the interruption.
      if (env_.steps_ + 1 == env_.stop_at_) (void)file_->Append(data.substr(0, data.size() / 2));
      if (Status s = env_.Step(); !s) return s;
      return file_->Append(data);
    }
    Status Sync() override {
      if (Status s = env_.Step(); !s) return s;
      return file_->Sync();
    }
    Status Close() override {
      if (Status s = env_.Step(); !s) return s;
      return file_->Close();
    }

   private:
    InterruptingEnv& env_;
    std::unique_ptr<helper::WritableFile> file_;
  };

  // Steps are numbered from 1, so stop_at 0 never matches and that instance only counts; kCrash
  // calls _exit, which skips destructors and cleanup as a real crash would.
  Status Step() {
    if (++steps_ != stop_at_) return OkStatus();
    if (mode_ == Mode::kCrash) ::_exit(0);
    return std::unexpected(Error::IOError("injected failure: no space left on device"));
  }

  int stop_at_;
  Mode mode_;
  int steps_ = 0;
};

TEST(FileSystem, AFailedSaveKeepsTheOldDocumentAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.Join("config.json");
  ASSERT_TRUE(FileSystem().SaveJson(path, TwoWorkspaces()));

  int total_steps = 0;
  {
    // A clean run with stop_at 0 counts how many steps a full save takes.
    InterruptingEnv counter(0, InterruptingEnv::Mode::kFail);
    helper::ScopedEnvOverride env(counter);
    ASSERT_TRUE(FileSystem().SaveJson(path, TwoWorkspaces()));
    total_steps = counter.steps();
  }
  // At least six counted steps, so the loop below interrupts several different operations.
  ASSERT_GE(total_steps, 6);
  // Every step before the rename is a failure that must leave the old
  // document; the directory sync after it cannot undo the save.
  for (int stop_at = 1; stop_at < total_steps; ++stop_at) {
    InterruptingEnv failing(stop_at, InterruptingEnv::Mode::kFail);
    helper::ScopedEnvOverride env(failing);
    // Config{} has other bytes, so finding the old document unchanged proves the failed save never
    // reached the target.
    EXPECT_FALSE(FileSystem().SaveJson(path, Config{})) << "step " << stop_at;
    EXPECT_EQ(ReadWholeFile(path), kTwoWorkspacesDocument) << "step " << stop_at;
    // No temporary file is left behind by any failed step.
    EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"config.json"})
        << "step " << stop_at;
  }
}

TEST(FileSystem, ACrashAtAnyStepLeavesTheOldOrTheNewDocument) {
  TempDir dir;
  const std::string path = dir.Join("config.json");
  ASSERT_TRUE(FileSystem().SaveJson(path, TwoWorkspaces()));
  const std::string new_document = "{\n  \"server_port\": 0,\n  \"workspace_list\": null\n}";
  bool saw_old = false;
  bool saw_new = false;
  // Unlike the failure test, the last steps come after the rename, so a crash there may leave the
  // new document, which is also accepted.
  for (int stop_at = 1; stop_at <= 7; ++stop_at) {
    // Rewrites the old document before each round, so every child starts from it.
    ASSERT_TRUE(FileSystem().SaveJson(path, TwoWorkspaces()));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child saves under the crashing Env; the _exit after the save covers a stop_at beyond the
    // last step, where the save completes.
    if (child == 0) {
      InterruptingEnv crashing(stop_at, InterruptingEnv::Mode::kCrash);
      helper::ScopedEnvOverride env(crashing);
      (void)FileSystem().SaveJson(path, Config{});
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string content = ReadWholeFile(path);
    // Either whole document passes; any mix of the two or any torn file fails.
    EXPECT_TRUE(content == kTwoWorkspacesDocument || content == new_document)
        << "step " << stop_at << ": " << content;
    saw_old |= content == kTwoWorkspacesDocument;
    saw_new |= content == new_document;
  }
  // Both outcomes must appear across the seven stops, so the crash points fall on both sides of
  // the rename.
  EXPECT_TRUE(saw_old && saw_new);
}

TEST(FileSystem, ConcurrentSavesAndReadsSeeWholeDocuments) {
  TempDir dir;
  const std::string path = dir.Join("doc.json");
  ASSERT_TRUE(FileSystem().SaveJson(path, TwoWorkspaces()));
  std::vector<std::thread> threads;
  std::atomic<int> torn{0};
  // Even threads save, odd threads read and decode; any read or decode failure counts as a torn
  // document.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (t % 2 == 0) {
          Config config = TwoWorkspaces();
          // t * 1000 + i gives every save its own bytes.
          config.server_port = t * 1000 + i;
          EXPECT_TRUE(FileSystem().SaveJson(path, config));
        } else {
          Result<std::string> bytes = FileSystem().ReadJson(path);
          Config config;
          if (!bytes || !json::DecodeJson(*bytes, config)) ++torn;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(torn.load(), 0);
  // Concurrent saves leave no temporary file behind.
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"doc.json"});
}

}  // namespace
}  // namespace tolva::model
