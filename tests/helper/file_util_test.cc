/*
 * Exercises the file helpers inside a fresh TempDir per test, so no test sees another's files. It
 * covers the directory and readable-file existence checks, one-level directory creation and its
 * mode, and the lexical path helpers CleanPath, DirName and JoinPath. It also checks
 * SecureRandomStr's length, alphabet and uniqueness.
 */
#include "helper/file_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "helper/path.h"
#include "helper/secure_random.h"
#include "support/test_env.h"

namespace tolva::helper {
namespace {

using testing::TempDir;
using testing::WriteWholeFile;

TEST(FileUtil, ExistenceChecks) {
  TempDir dir;
  const std::string file = dir.Join("file.json");
  const std::string empty = dir.Join("empty");
  WriteWholeFile(file, "{}");
  WriteWholeFile(empty, "");
  EXPECT_TRUE(DirExists(dir.path()));
  EXPECT_FALSE(DirExists(file));
  EXPECT_FALSE(DirExists(dir.Join("missing")));
  EXPECT_TRUE(FileExists(file, 1 << 20));
  EXPECT_TRUE(FileExists(empty, 1 << 20));
  EXPECT_FALSE(FileExists(dir.path(), 1 << 20));
  EXPECT_FALSE(FileExists(dir.Join("missing"), 1 << 20));
  // Mode 0 makes the file unreadable, so FileExists must report false; root is skipped because the
  // mode does not stop it.
  if (::geteuid() != 0) {  // root reads everything
    ::chmod(file.c_str(), 0);
    EXPECT_FALSE(FileExists(file, 1 << 20));
  }
}

TEST(FileUtil, MakeDirCreatesOneLevelOnly) {
  TempDir dir;
  EXPECT_TRUE(MakeDir(dir.Join("a")).has_value());
  EXPECT_TRUE(DirExists(dir.Join("a")));
  EXPECT_TRUE(MakeDir(dir.Join("a")).has_value()) << "an existing directory is fine";

  // MakeDir creates no parents: with x missing it fails with a not-found error and leaves no x
  // behind.
  const Status nested = MakeDir(dir.Join("x/y"));
  ASSERT_FALSE(nested.has_value());
  EXPECT_TRUE(nested.error().IsNotFound());
  EXPECT_FALSE(DirExists(dir.Join("x")));

  WriteWholeFile(dir.Join("file"), "");
  EXPECT_FALSE(MakeDir(dir.Join("file")).has_value()) << "a file is in the way";

  // MakeRouteDir makes the directory that holds the given file path, one level only, so c/d fails
  // while c does not exist.
  EXPECT_TRUE(MakeRouteDir(dir.Join("b/doc.json")).has_value());
  EXPECT_TRUE(DirExists(dir.Join("b")));
  EXPECT_FALSE(MakeRouteDir(dir.Join("c/d/doc.json")).has_value());
}

TEST(FileUtil, PrivateDirectoryMode) {
  TempDir dir;
  ASSERT_TRUE(MakeDir(dir.Join("private"), 0700).has_value());
  EXPECT_EQ(testing::FileMode(dir.Join("private")), 0700);
}

TEST(Path, CleanAndDirName) {
  static const struct {
    const char* input;
    const char* cleaned;
    const char* dir;
  } kCases[] = {
      {"", ".", "."},
      {"a/b/c.json", "a/b/c.json", "a/b"},
      {"c.json", "c.json", "."},
      {"/c.json", "/c.json", "/"},
      {"//a//./b/../c/", "/a/c", "/a/c"},
      {"../a/..", "..", "../a"},
      {"/../a", "/a", "/"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CleanPath(c.input), c.cleaned) << c.input;
    EXPECT_EQ(DirName(c.input), c.dir) << c.input;
  }
  EXPECT_EQ(JoinPath("/home/u", ".tolva/config.json"), "/home/u/.tolva/config.json");
  // A leading slash on the second part does not make it absolute; it is still placed under the
  // first.
  EXPECT_EQ(JoinPath("/home/u/", "/x"), "/home/u/x");
}

TEST(SecureRandomStr, LengthAlphabetAndUniqueness) {
  EXPECT_EQ(SecureRandomStr(0), "");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string text = SecureRandomStr(18);
    // 18 random bytes come out as 36 lowercase hex characters, two per byte; any collision among
    // the 100 draws would leave the set smaller than 100.
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace tolva::helper
