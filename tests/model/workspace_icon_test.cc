// The workspace icon's replace and delete paths, with host failures injected
// through the Env seam.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "helper/path.h"
#include "model/workspace.h"
#include "support/model_fixture.h"

namespace tolva::model {
namespace {

using testing::ReadWholeFile;
using testing::WriteWholeFile;

// Fails the removal of the files named in `refuse_removal` and the creation
// of any file whose name holds `refuse_write` (the new icon is written under
// a temporary name first); the rest goes to the test Env.
class FailingIconEnv : public helper::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  Status RemoveFile(const std::string& path) override {
    if (refuse_removal.contains(std::string(helper::BaseName(path)))) {
      return std::unexpected(Error::IOError("remove " + path + ": permission denied"));
    }
    return EnvWrapper::RemoveFile(path);
  }
  Result<std::unique_ptr<helper::WritableFile>> NewWritableFile(const std::string& path,
                                                                mode_t mode) override {
    if (Refused(path)) return NoSpace(path);
    return EnvWrapper::NewWritableFile(path, mode);
  }
  Result<std::unique_ptr<helper::WritableFile>> NewExclusiveFile(const std::string& path,
                                                                 mode_t mode) override {
    if (Refused(path)) return NoSpace(path);
    return EnvWrapper::NewExclusiveFile(path, mode);
  }

  std::set<std::string> refuse_removal;
  std::string refuse_write;

 private:
  bool Refused(const std::string& path) const {
    return !refuse_write.empty() && helper::BaseName(path).find(refuse_write) != std::string::npos;
  }
  static Result<std::unique_ptr<helper::WritableFile>> NoSpace(const std::string& path) {
    return std::unexpected(Error::IOError("open " + path + ": no space left on device"));
  }
};

class WorkspaceIconTest : public testing::ModelTest {
 protected:
  WorkspaceIconTest() : workspace_{"ws", "w", HomePath("workspace")} {
    std::filesystem::create_directory(workspace_.path);
  }

  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(workspace_.path)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  Workspace workspace_;
};

TEST_F(WorkspaceIconTest, ReplaceAndDelete) {
  WriteWholeFile(workspace_.path + "/icon.png", "old");
  WriteWholeFile(workspace_.path + "/icon.", "bare");
  WriteWholeFile(workspace_.path + "/icons.txt", "not an icon");
  ASSERT_TRUE(workspace_.UpdateWorkspaceIcon("picture.JPG", "new"));
  EXPECT_EQ(Entries(), (std::set<std::string>{"icon.JPG", "icons.txt"}));
  EXPECT_EQ(ReadWholeFile(workspace_.path + "/icon.JPG"), "new");
  ASSERT_TRUE(workspace_.DeleteWorkspaceIcon());
  EXPECT_EQ(Entries(), std::set<std::string>{"icons.txt"});
}

TEST_F(WorkspaceIconTest, FailuresLeaveWhatWasNotReached) {
  static const struct {
    const char* label;
    std::set<std::string> refuse_removal;
    std::string refuse_write;
    std::set<std::string> after_update;  // the entries after a failed replace
  } kCases[] = {
      // Removal goes in name order and stops at the first failure; the new
      // icon, written already, goes too.
      {"first old icon stays", {"icon.a"}, "", {"icon.a", "icon.b"}},
      {"second old icon stays", {"icon.b"}, "", {"icon.b"}},
      // A new icon that cannot be written (a full disk) leaves the old ones.
      {"new icon not written", {}, "icon.png", {"icon.a", "icon.b"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(workspace_.path);
    std::filesystem::create_directory(workspace_.path);
    WriteWholeFile(workspace_.path + "/icon.a", "a");
    WriteWholeFile(workspace_.path + "/icon.b", "b");
    FailingIconEnv failing(env_);
    failing.refuse_removal = c.refuse_removal;
    failing.refuse_write = c.refuse_write;
    helper::ScopedEnvOverride override(failing);

    const Status updated = workspace_.UpdateWorkspaceIcon("x.png", "new");
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().code(), ErrorCode::kIOError);
    EXPECT_EQ(Entries(), c.after_update);
    if (!c.refuse_removal.empty()) {
      EXPECT_FALSE(workspace_.DeleteWorkspaceIcon());
      EXPECT_EQ(Entries(), c.after_update);
    }
  }
}

}  // namespace
}  // namespace tolva::model
