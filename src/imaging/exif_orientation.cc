/*
 * Finds the EXIF orientation by walking a JPEG's marker segments from the start-of-image marker to
 * the first APP1, then parsing the TIFF block inside it. ReadExifOrientation checks the Exif
 * header and hands the rest to ReadTiffOrientation, which reads the byte order, the magic 42 and
 * the first directory through TiffReader. Every failure returns kNormal rather than an error, so a
 * caller always gets an orientation.
 */
#include "imaging/exif_orientation.h"

#include <cstring>

namespace tolva::imaging {

namespace {

constexpr uint8_t kMarkerStartOfImage = 0xD8;
constexpr uint8_t kMarkerEndOfImage = 0xD9;
constexpr uint8_t kMarkerStartOfScan = 0xDA;
constexpr uint8_t kMarkerApp1 = 0xE1;
constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTypeShort = 3;
// Each directory entry is a tag, a type, a count and a four-byte value or offset: 2 + 2 + 4 + 4
// bytes.
constexpr uint64_t kIfdEntrySize = 12;

// A TIFF block in its byte order. Every read is bounds-checked by the
// caller with 64-bit offsets, so no sum can wrap.
class TiffReader {
 public:
  TiffReader(std::span<const uint8_t> bytes, bool big_endian)
      : bytes_(bytes), big_endian_(big_endian) {}

  // Checking offset first and then subtracting means offset + length is never formed; Has(size, 0)
  // is true.
  bool Has(uint64_t offset, uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  uint16_t U16(uint64_t offset) const {
    const uint8_t* p = bytes_.data() + offset;
    return big_endian_ ? static_cast<uint16_t>(p[0] << 8 | p[1])
                       : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t U32(uint64_t offset) const {
    const uint32_t high = U16(offset);
    const uint32_t low = U16(offset + 2);
    // Built from two U16 reads: for little-endian bytes 01 00 02 00, high is 1 and low is 2,
    // giving 0x00020001.
    return big_endian_ ? (high << 16 | low) : (low << 16 | high);
  }

 private:
  std::span<const uint8_t> bytes_;
  bool big_endian_;
};

// The orientation held by IFD0 of the TIFF block `tiff`, or kNormal.
Orientation ReadTiffOrientation(std::span<const uint8_t> tiff) {
  // Eight bytes cover the byte-order mark, the 42 and the IFD0 offset, which are read below
  // without Has.
  if (tiff.size() < 8) return Orientation::kNormal;
  bool big_endian;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    big_endian = false;
  } else if (tiff[0] == 'M' && tiff[1] == 'M') {
    big_endian = true;
  } else {
    return Orientation::kNormal;
  }
  const TiffReader reader(tiff, big_endian);
  if (reader.U16(2) != 42) return Orientation::kNormal;
  const uint64_t ifd = reader.U32(4);
  if (!reader.Has(ifd, 2)) return Orientation::kNormal;
  const uint64_t entries = reader.U16(ifd);
  // The count comes from the file and may be up to 65535; the loop still stops at the first entry
  // that runs past the block.
  for (uint64_t i = 0; i < entries; ++i) {
    const uint64_t entry = ifd + 2 + i * kIfdEntrySize;
    if (!reader.Has(entry, kIfdEntrySize)) return Orientation::kNormal;
    if (reader.U16(entry) != kTagOrientation) continue;
    // One SHORT sits in the first two bytes of the value field.
    if (reader.U16(entry + 2) != kTypeShort || reader.U32(entry + 4) != 1) {
      return Orientation::kNormal;
    }
    const uint16_t value = reader.U16(entry + 8);
    // Only values 2 to 8 are cast to Orientation; any other value gives kNormal.
    if (value < 2 || value > 8) return Orientation::kNormal;
    return static_cast<Orientation>(value);
  }
  return Orientation::kNormal;
}

}  // namespace

Orientation ReadExifOrientation(std::span<const uint8_t> jpeg) {
  if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != kMarkerStartOfImage) {
    return Orientation::kNormal;
  }
  // pos is 64-bit and every length is checked against jpeg.size() - pos, so the walk never indexes
  // past the end.
  uint64_t pos = 2;
  while (pos < jpeg.size()) {
    // Each segment must begin with 0xFF; any other byte ends the search.
    if (jpeg[pos] != 0xFF) return Orientation::kNormal;
    // Any number of 0xFF fill bytes may precede a marker code.
    while (pos < jpeg.size() && jpeg[pos] == 0xFF) ++pos;
    if (pos >= jpeg.size()) return Orientation::kNormal;
    const uint8_t marker = jpeg[pos++];
    // The headers end at the start of scan, so an APP1 after it is never looked for.
    if (marker == kMarkerStartOfScan || marker == kMarkerEndOfImage) return Orientation::kNormal;
    // Markers without a segment: TEM and the restart markers.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (jpeg.size() - pos < 2) return Orientation::kNormal;
    // The big-endian length counts its own two bytes but not the marker, so a length of 2 is an
    // empty segment.
    const uint64_t length = uint64_t{jpeg[pos]} << 8 | jpeg[pos + 1];
    if (length < 2 || length > jpeg.size() - pos) return Orientation::kNormal;
    // Only the first APP1 is examined; if it is not Exif, the result is kNormal even when a later
    // APP1 is.
    if (marker == kMarkerApp1) {
      const std::span<const uint8_t> payload = jpeg.subspan(pos + 2, length - 2);
      static constexpr char kExifHeader[6] = {'E', 'x', 'i', 'f', '\0', '\0'};
      if (payload.size() < sizeof kExifHeader ||
          std::memcmp(payload.data(), kExifHeader, sizeof kExifHeader) != 0) {
        return Orientation::kNormal;
      }
      // The TIFF block starts right after the six-byte header, and its offsets count from its own
      // start.
      return ReadTiffOrientation(payload.subspan(sizeof kExifHeader));
    }
    // The length includes the two length bytes at pos, so this lands on the next marker's 0xFF.
    pos += length;
  }
  return Orientation::kNormal;
}

}  // namespace tolva::imaging
