/*
 * Checks that ReadExifOrientation finds the EXIF orientation tag in JPEG bytes and falls back to
 * kNormal for everything else. Small helpers build big-endian numbers, TIFF blocks, IFD entries
 * and JPEG segments, and the crafted cases join these into whole or damaged files. A second test
 * reads the sample photographs, one file for each stored value of each of two kinds.
 */
#include "imaging/exif_orientation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/jpeg_test_util.h"

namespace tolva::imaging {
namespace {

using testing::ReadFile;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Most significant byte first: U16(0x0112) gives the bytes 0x01, 0x12, and U32 joins its two U16
// halves in the same order.
std::string U16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string U32(uint32_t v) { return U16(static_cast<uint16_t>(v >> 16)) + U16(v & 0xFFFF); }

// A big-endian TIFF block whose IFD0 at `ifd` holds `entries`, each 12
// bytes, followed by `next` as the pointer to the next IFD.
std::string Tiff(uint32_t ifd, const std::vector<std::string>& entries, uint32_t next = 0) {
  // The 8-byte header holds the byte order, the number 42 and IFD0's offset from the start of the
  // block. With ifd 20, resize adds 12 zero bytes so IFD0 starts further in. One entry at offset 8
  // gives 8 + 2 + 12 + 4 = 26 bytes.
  std::string tiff = "MM" + U16(42) + U32(ifd);
  tiff.resize(ifd, '\0');
  tiff += U16(static_cast<uint16_t>(entries.size()));
  for (const std::string& e : entries) tiff += e;
  return tiff + U32(next);
}

// A single SHORT sits in the first two bytes of the four-byte value field, and the other two bytes
// are zero.
std::string Entry(uint16_t tag, uint16_t type, uint32_t count, uint16_t value) {
  return U16(tag) + U16(type) + U32(count) + U16(value) + U16(0);
}

// The length field counts its own two bytes but not the marker, so a 10-byte payload stores 12.
std::string Segment(uint8_t marker, const std::string& payload) {
  return std::string{'\xFF', static_cast<char>(marker)} +
         U16(static_cast<uint16_t>(payload.size() + 2)) + payload;
}

std::string Exif(const std::string& tiff) {
  return Segment(0xE1, std::string("Exif\0\0", 6) + tiff);
}

const std::string kSoi = "\xFF\xD8";
const std::string kSos = Segment(0xDA, std::string(10, '\0'));
const std::string kSixEntry = Entry(0x0112, 3, 1, 6);

TEST(ReadExifOrientation, CraftedBlocks) {
  // The length is given because the bytes contain zeros, and a bare C string would end at the
  // first one.
  const std::string little_six("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0",
                               26);
  // Each case's name goes into the failure message. The cut cases work out as follows. Tiff(8,
  // {kSixEntry}) cut to 16 bytes keeps the header, the entry count and 6 of the 12 entry bytes. A
  // segment cut to 20 bytes keeps the marker, the length, the 6-byte identifier and 10 TIFF bytes,
  // while its length field still claims 34. An entry count of 0xFFFF would need 786,420 bytes of
  // entries.
  const struct {
    const char* name;
    std::string bytes;
    Orientation expected;
  } cases[] = {
      {"big endian", kSoi + Exif(Tiff(8, {kSixEntry})) + kSos, Orientation::kRotate90Clockwise},
      {"little endian", kSoi + Exif(little_six) + kSos, Orientation::kRotate90Clockwise},
      {"after other segments and fill bytes",
       kSoi + Segment(0xE0, "JFIF") + "\xFF\xFF" + Exif(Tiff(8, {kSixEntry})) + kSos,
       Orientation::kRotate90Clockwise},
      {"tag after others, IFD0 further in",
       kSoi + Exif(Tiff(20, {Entry(0x010F, 2, 4, 0), kSixEntry, Entry(0x011A, 5, 1, 0)})),
       Orientation::kRotate90Clockwise},
      {"each value 2..8 stands", kSoi + Exif(Tiff(8, {Entry(0x0112, 3, 1, 8)})),
       Orientation::kRotate90CounterClockwise},
      {"IFD0 pointing to itself is read once", kSoi + Exif(Tiff(8, {kSixEntry}, 8)),
       Orientation::kRotate90Clockwise},
      {"value 1", kSoi + Exif(Tiff(8, {Entry(0x0112, 3, 1, 1)})), Orientation::kNormal},
      {"value 0", kSoi + Exif(Tiff(8, {Entry(0x0112, 3, 1, 0)})), Orientation::kNormal},
      {"value 9", kSoi + Exif(Tiff(8, {Entry(0x0112, 3, 1, 9)})), Orientation::kNormal},
      {"not a SHORT", kSoi + Exif(Tiff(8, {Entry(0x0112, 4, 1, 6)})), Orientation::kNormal},
      {"no start of image", Exif(Tiff(8, {kSixEntry})), Orientation::kNormal},
      {"first APP1 is no EXIF",
       kSoi + Segment(0xE1, "http://ns.adobe.com/xap/1.0/") + Exif(Tiff(8, {kSixEntry})),
       Orientation::kNormal},
      {"EXIF after the first scan", kSoi + kSos + Exif(Tiff(8, {kSixEntry})), Orientation::kNormal},
      {"no APP1", kSoi + Segment(0xE0, "JFIF") + kSos, Orientation::kNormal},
      {"bad byte order", kSoi + Exif("XX" + Tiff(8, {kSixEntry}).substr(2)), Orientation::kNormal},
      {"not 42", kSoi + Exif("MM" + U16(43) + Tiff(8, {kSixEntry}).substr(4)),
       Orientation::kNormal},
      {"IFD0 offset past the end", kSoi + Exif(Tiff(8, {kSixEntry}).substr(0, 4) + U32(0xFFFFFFF0)),
       Orientation::kNormal},
      {"entry count past the end", kSoi + Exif(Tiff(8, {}).substr(0, 8) + U16(0xFFFF)),
       Orientation::kNormal},
      {"TIFF block cut inside the entry", kSoi + Exif(Tiff(8, {kSixEntry}).substr(0, 16)),
       Orientation::kNormal},
      {"segment longer than the file", kSoi + Exif(Tiff(8, {kSixEntry})).substr(0, 20),
       Orientation::kNormal},
      {"segment length below 2", kSoi + "\xFF\xE1" + U16(1) + Tiff(8, {kSixEntry}),
       Orientation::kNormal},
      {"only the marker", kSoi + "\xFF", Orientation::kNormal},
      {"empty", "", Orientation::kNormal},
  };
  // Bytes copies the string into the byte vector that ReadExifOrientation takes. EXPECT lets every
  // case run even after an earlier one fails.
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes = Bytes(c.bytes);
    EXPECT_EQ(ReadExifOrientation(bytes), c.expected) << c.name;
  }
}

// Values 0 to 8 for each of the two kinds make eighteen files. A stored 0 is outside the valid
// range and must read as 1.
TEST(ReadExifOrientation, SampleFiles) {
  for (const char* kind : {"Landscape", "Portrait"}) {
    for (int value = 0; value <= 8; ++value) {
      const std::string path = std::string(TOLVA_TEST_IMAGES_DIR) + "/exif-orientation/" + kind +
                               "_" + std::to_string(value) + ".jpg";
      const std::vector<uint8_t> bytes = Bytes(ReadFile(path));
      ASSERT_FALSE(bytes.empty()) << path;
      // The int cast compares against the EXIF number directly. This holds only while each
      // Orientation's underlying value equals its EXIF value, so kNormal must be 1.
      EXPECT_EQ(static_cast<int>(ReadExifOrientation(bytes)), value == 0 ? 1 : value) << path;
    }
  }
}

}  // namespace
}  // namespace tolva::imaging
