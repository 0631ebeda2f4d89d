#include "http/mime_types.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace tolva::http {
namespace {

TEST(MimeTypeTable, LookupByExtension) {
  const MimeTypeTable table = MimeTypeTable::BuiltinWith(
      "# comment line: image/never  never\n"
      "image/x-custom\t\txyz  xyz2 # comment: xyz3\n"
      "application/only-type\n"
      "text/x-notes    notes\n"
      "Application/X-Mixed  Mixed\n"
      "image/x-first  dup\n"
      "image/x-second  dup\n"
      "not-a-type  bad\n"
      "image/png  png\r\n");
  static const struct {
    const char* extension;
    const char* type;
  } kCases[] = {
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".xyz", "image/x-custom"},
      {".xyz2", "image/x-custom"},
      {".xyz3", ""},
      {".never", ""},
      // Text types say their charset; one that names its own keeps it.
      {".notes", "text/x-notes; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      // The type is lower-cased; the extension is found as written, then
      // lower-cased.
      {".Mixed", "application/x-mixed"},
      {".mixed", "application/x-mixed"},
      {".MIXED", "application/x-mixed"},
      {".JPG", "image/jpeg"},
      {".Png", "image/png"},
      {".dup", "image/x-second"},  // the later line wins
      {".bad", ""},
      {"", ""},
      {".", ""},
      {"png", ""},  // the dot belongs to the extension
      {".unknown", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(table.Lookup(c.extension), c.type) << "extension '" << c.extension << "'";
  }
}

TEST(MimeTypeTable, SetKeepsAGivenCharsetAndPrefersTheExactSpelling) {
  MimeTypeTable table;
  table.Set(".latin", "Text/X-Latin; charset=iso-8859-1");
  table.Set(".z", "application/x-lower");
  table.Set(".Z", "application/x-upper");
  table.Set(".Q", "application/x-q");
  EXPECT_EQ(table.Lookup(".latin"), "text/x-latin; charset=iso-8859-1");
  EXPECT_EQ(table.Lookup(".Z"), "application/x-upper");
  EXPECT_EQ(table.Lookup(".z"), "application/x-lower");
  EXPECT_EQ(table.Lookup(".q"), "application/x-q");
}

// The built-in table must answer as the host's table does, or a host without
// media-types would serve the same files with other types.
TEST(MimeTypeTable, BuiltinAgreesWithTheHostTable) {
  testing::TempDir dir;
  const MimeTypeTable missing = LoadMimeTypeTable(dir.Join("no-such-file"));
  const MimeTypeTable builtin = MimeTypeTable::Builtin();
  const MimeTypeTable& host = HostMimeTypes();
  for (const char* extension :
       {".css", ".gif", ".htm",  ".html", ".jpeg", ".jpg", ".js",  ".json", ".mjs", ".pdf",
        ".png", ".svg", ".wasm", ".webp", ".xml",  ".bmp", ".tif", ".tiff", ".ico", ".txt"}) {
    EXPECT_NE(builtin.Lookup(extension), "") << extension;
    EXPECT_EQ(missing.Lookup(extension), builtin.Lookup(extension)) << extension;
    EXPECT_EQ(host.Lookup(extension), builtin.Lookup(extension)) << extension;
  }
}

TEST(MimeTypeTable, HostTableAddsTheSystemFile) {
  if (testing::FileMode(kHostMimeTypesPath) < 0) GTEST_SKIP() << "no " << kHostMimeTypesPath;
  // Entries found in the host table only.
  EXPECT_EQ(ContentTypeByExtension(".mp4"), "video/mp4");
  EXPECT_EQ(ContentTypeByExtension(".MP4"), "video/mp4");
  EXPECT_EQ(ContentTypeByExtension(".jfif"), "image/jpeg");
  EXPECT_EQ(ContentTypeByExtension(".no-such-extension"), "");
}

TEST(MimeTypeTable, LoadReadsAFile) {
  testing::TempDir dir;
  const std::string path = dir.Join("mime.types");
  testing::WriteWholeFile(path, "image/x-test  tst\nimage/x-png  png\n");
  const MimeTypeTable table = LoadMimeTypeTable(path);
  EXPECT_EQ(table.Lookup(".tst"), "image/x-test");
  EXPECT_EQ(table.Lookup(".png"), "image/x-png") << "the file overrides the built-in table";
  EXPECT_EQ(table.Lookup(".gif"), "image/gif");
}

}  // namespace
}  // namespace tolva::http
