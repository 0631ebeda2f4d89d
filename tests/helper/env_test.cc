// The host's Env: what it refuses before the system calls see a path.
#include "helper/env.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "support/test_env.h"

namespace tolva::helper {
namespace {

using testing::TempDir;

std::set<std::string> Entries(const std::string& dir) {
  Result<std::vector<std::string>> names = PosixEnv().ListDir(dir);
  return names ? std::set<std::string>(names->begin(), names->end()) : std::set<std::string>{};
}

TEST(PosixEnv, APathWithANulByteNamesNoFile) {
  // Each path below holds a NUL after the name of something that exists (or
  // could be made): the call must fail rather than act on the part before
  // the NUL.
  TempDir dir;
  testing::WriteWholeFile(dir.Join("f"), "kept");
  ASSERT_TRUE(PosixEnv().CreateDir(dir.Join("d"), 0777).has_value());
  const std::string nul(1, '\0');
  Env& env = PosixEnv();
  static const std::set<std::string> kBefore = {"d", "f"};
  const struct {
    const char* what;
    std::function<bool()> succeeds;
  } kCases[] = {
      {"read", [&] { return env.ReadFile(dir.Join("f" + nul + "x"), 100).has_value(); }},
      {"open", [&] { return env.OpenForReading(dir.Join("f" + nul)).has_value(); }},
      {"stat", [&] { return env.Stat(dir.Join("d" + nul + "/..")).has_value(); }},
      {"list", [&] { return env.ListDir(dir.Join("d" + nul + "x")).has_value(); }},
      {"write",
       [&] { return env.NewWritableFile(dir.Join("f" + nul + ".json"), 0666).has_value(); }},
      {"create", [&] { return env.NewExclusiveFile(dir.Join("g" + nul + "x"), 0666).has_value(); }},
      {"chmod", [&] { return env.SetFileMode(dir.Join("f" + nul + "x"), 0600).has_value(); }},
      {"rename from",
       [&] { return env.RenameFile(dir.Join("f" + nul + "x"), dir.Join("h")).has_value(); }},
      {"rename to",
       [&] { return env.RenameFile(dir.Join("f"), dir.Join("h" + nul + "x")).has_value(); }},
      {"remove", [&] { return env.RemoveFile(dir.Join("f" + nul + "x")).has_value(); }},
      {"remove tree", [&] { return env.RemoveTree(dir.Join("d" + nul + "x")).has_value(); }},
      {"mkdir", [&] { return env.CreateDir(dir.Join("e" + nul + "x"), 0777).has_value(); }},
      {"sync", [&] { return env.SyncDir(dir.Join("d" + nul + "x")).has_value(); }},
  };
  for (const auto& c : kCases) {
    EXPECT_FALSE(c.succeeds()) << c.what;
    EXPECT_EQ(Entries(dir.path()), kBefore) << c.what;
    EXPECT_EQ(testing::ReadWholeFile(dir.Join("f")), "kept") << c.what;
  }
}

}  // namespace
}  // namespace tolva::helper
