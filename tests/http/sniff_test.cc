#include "http/sniff.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_env.h"

namespace tolva::http {
namespace {

using namespace std::string_literals;

TEST(DetectContentType, ByteSignatures) {
  static const struct {
    std::string data;
    const char* type;
  } kCases[] = {
      {"", "text/plain; charset=utf-8"},
      {"Hello, world\n", "text/plain; charset=utf-8"},
      {"caf\xC3\xA9\t\x1B[0m", "text/plain; charset=utf-8"},  // ESC (0x1B) is not binary
      {"abc\x01", "application/octet-stream"},
      {"abc\x0B", "application/octet-stream"},
      {"abc\x1F", "application/octet-stream"},

      // HTML: letter case ignored, leading whitespace skipped, a tag-ending
      // byte required after the tag.
      {"<!DOCTYPE html>\n<html>", "text/html; charset=utf-8"},
      {" \t\r\n\x0C<HtMl>", "text/html; charset=utf-8"},
      {"<body onload=x>", "text/html; charset=utf-8"},
      {"<p>", "text/html; charset=utf-8"},
      {"<!-- note -->", "text/html; charset=utf-8"},
      {"<a href=\"x\">", "text/html; charset=utf-8"},
      {"<HTML", "text/plain; charset=utf-8"},     // nothing after the tag
      {"<html\n>", "text/plain; charset=utf-8"},  // newline does not end a tag
      {"<htmlx>", "text/plain; charset=utf-8"},
      {"x<html>", "text/plain; charset=utf-8"},
      {"\n  <?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"<?XML", "text/plain; charset=utf-8"},  // the XML pattern is exact

      {"%PDF-1.7", "application/pdf"},
      {" %PDF-1.7", "text/plain; charset=utf-8"},  // no whitespace skipping here
      {"%!PS-Adobe-3.0", "application/postscript"},
      {"\xFE\xFF\x00h"s, "text/plain; charset=utf-16be"},
      {"\xFF\xFE"
       "h\x00"s,
       "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBFtext", "text/plain; charset=utf-8"},

      {"\x00\x00\x01\x00\x01\x00"s, "image/x-icon"},
      {"\x00\x00\x02\x00\x01\x00"s, "image/x-icon"},
      {"BM\x36\x00"s, "image/bmp"},
      {"GIF87a", "image/gif"},
      {"GIF89a\x01\x00"s, "image/gif"},
      {"GIF88a", "text/plain; charset=utf-8"},
      {"RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"RIFF\x10\x00\x00\x00WEBPXX8 "s, "application/octet-stream"},
      {"\x89PNG\r\n\x1A\n\x00"s, "image/png"},
      {"\xFF\xD8\xFF\xE0"s, "image/jpeg"},

      {".snd\x00"s, "audio/basic"},
      {"FORM\x00\x00\x00\x10"
       "AIFF"s,
       "audio/aiff"},
      {"ID3\x04"s, "audio/mpeg"},
      {"OggS\x00\x02"s, "application/ogg"},
      {"MThd\x00\x00\x00\x06\x00\x01"s, "audio/midi"},
      {"RIFF\x10\x00\x00\x00"
       "AVI LIST"s,
       "video/avi"},
      {"RIFF\x10\x00\x00\x00WAVEfmt "s, "audio/wave"},
      {"\x1A\x45\xDF\xA3\x9F"s, "video/webm"},

      {std::string(34, '\x01') + "LP", "application/vnd.ms-fontobject"},
      {"\x00\x01\x00\x00\x00\x0F"s, "font/ttf"},
      {"OTTO\x00\x0A"s, "font/otf"},
      {"ttcf\x00\x01"s, "font/collection"},
      {"wOFF\x00\x01"s, "font/woff"},
      {"wOF2\x00\x01"s, "font/woff2"},

      {"\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"PK\x03\x04\x14\x00"s, "application/zip"},
      {"Rar!\x1A\x07\x00\xCF"s, "application/x-rar-compressed"},
      {"Rar!\x1A\x07\x01\x00"s, "application/x-rar-compressed"},
      {"\x00"
       "asm\x01\x00\x00\x00"s,
       "application/wasm"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DetectContentType(c.data), c.type) << "data '" << c.data << "'";
  }
}

// An "ftyp" box of `box_size` bytes (as its header says) holding the given
// major brand, minor version and compatible brands, padded with zeros to
// `actual_size` bytes.
std::string FtypBox(uint32_t box_size, std::string brands, size_t actual_size) {
  std::string box = {static_cast<char>(box_size >> 24), static_cast<char>(box_size >> 16),
                     static_cast<char>(box_size >> 8), static_cast<char>(box_size)};
  box += "ftyp" + brands;
  box.resize(actual_size, '\0');
  return box;
}

TEST(DetectContentType, Mp4NeedsACompleteFtypBoxNamingAnMp4Brand) {
  static const struct {
    std::string data;
    const char* type;
  } kCases[] = {
      {FtypBox(24, "isom\x00\x00\x02\x00mp41"s, 24), "video/mp4"},
      {FtypBox(16, "mp42\x00\x00\x00\x00"s, 16), "video/mp4"},
      // The minor version at offset 12 is not a brand.
      {FtypBox(16, "isommp4x"s, 16), "application/octet-stream"},
      // The box claims more bytes than there are.
      {FtypBox(32, "mp42\x00\x00\x00\x00"s, 24), "application/octet-stream"},
      // A box size that is not a multiple of four.
      {FtypBox(18, "mp42\x00\x00\x00\x00"s, 20), "application/octet-stream"},
      {FtypBox(24, "qt  \x00\x00\x02\x00qt  "s, 24), "application/octet-stream"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DetectContentType(c.data), c.type) << "data '" << c.data << "'";
  }
}

TEST(DetectContentType, LooksAtTheFirst512BytesOnly) {
  std::string text(600, 'a');
  text[511] = '\x01';
  EXPECT_EQ(DetectContentType(text), "application/octet-stream");
  text[511] = 'a';
  text[512] = '\x01';
  EXPECT_EQ(DetectContentType(text), "text/plain; charset=utf-8");

  // A tag that starts within the window but ends beyond it is not seen.
  const std::string html = std::string(507, ' ') + "<html>";
  EXPECT_EQ(DetectContentType(html), "text/plain; charset=utf-8");
  EXPECT_EQ(DetectContentType(html.substr(1)), "text/html; charset=utf-8");
}

TEST(DetectContentType, RealPictures) {
  static const struct {
    const char* path;
    const char* type;
  } kCases[] = {
      {"exif-orientation/Landscape_1.jpg", "image/jpeg"},
      {"exif-orientation/Portrait_6.jpg", "image/jpeg"},
      {"pngsuite/basn0g01.png", "image/png"},
      {"pngsuite/basi4a16.png", "image/png"},
      {"giflib/porsche.gif", "image/gif"},                // GIF87a
      {"gif-test-suite/animated_loop.gif", "image/gif"},  // GIF89a
      {"bmpsuite/g/pal8.bmp", "image/bmp"},
      {"bmpsuite/g/rgb24.bmp", "image/bmp"},
      // TIFF has no pattern in the sniffing table, either byte order.
      {"libtiff/rgb-3c-8b.tiff", "application/octet-stream"},               // MM
      {"libtiff/minisblack-2c-8b-alpha.tiff", "application/octet-stream"},  // II
      {"webp/test.webp", "image/webp"},                                     // VP8
      {"webp/lossless1.webp", "image/webp"},                                // VP8L
      {"webp/lossy_alpha1.webp", "image/webp"},                             // VP8X
  };
  for (const auto& c : kCases) {
    const std::string path = std::string(TOLVA_TEST_IMAGES_DIR "/") + c.path;
    const std::string first_bytes = testing::ReadWholeFile(path).substr(0, kSniffLength);
    EXPECT_EQ(DetectContentType(first_bytes), c.type) << path;
  }
}

}  // namespace
}  // namespace tolva::http
