/*
 * Checks SplitFileNameAndExt against a table: the last path part after either separator, volume
 * names dropped, is split at its last dot into name and extension.
 */
#include "helper/file_name.h"

#include <gtest/gtest.h>

namespace tolva::helper {
namespace {

TEST(SplitFileNameAndExt, Cases) {
  static const struct {
    const char* input;
    const char* name;
    const char* extension;
  } kCases[] = {
      {"photo.png", "photo", "png"},
      {"archive.tar.gz", "archive.tar", "gz"},
      {"README", "README", ""},
      {"name.", "name.", ""},
      {".gitignore", ".gitignore", ""},
      {"dir/.gitignore", "", "gitignore"},
      {"C:\\pics\\cat.JPG", "cat", "JPG"},
      {"a.b/c", "c", ""},
      {"", ".", ""},
      // Both separators count; trailing separators are dropped for the name.
      {"a\\b.c/d.e", "d", "e"},
      {"dir/", "dir", ""},
      {"///", "\\", ""},
      {"..", "..", ""},
      // Volume names are not part of the name.
      {"C:", "\\", ""},
      {"C:cat.png", "cat", "png"},
      {"\\\\host\\share\\x.tif", "x", "tif"},
      {"\\\\host\\share.x", "", "x"},
      {"日本語.ジェイペグ", "日本語", "ジェイペグ"},
  };
  // A leading dot keeps the whole text as the name, but after a separator it starts the extension;
  // the table fixes both results, and those for "", "///" and "C:".
  for (const auto& c : kCases) {
    const auto [name, extension] = SplitFileNameAndExt(c.input);
    EXPECT_EQ(name, c.name) << "input '" << c.input << "'";
    EXPECT_EQ(extension, c.extension) << "input '" << c.input << "'";
  }
}

}  // namespace
}  // namespace tolva::helper
