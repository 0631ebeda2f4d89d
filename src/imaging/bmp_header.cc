#include "imaging/bmp_header.h"

#include <bit>
#include <string>

#include "imaging/decoder_support.h"
#include "imaging/format_decoders.h"

namespace tolva::imaging {

namespace {

constexpr uint64_t kFileHeaderSize = 14;

// The compression field's values (Windows meanings).
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiJpeg = 4;  // RLE24 in an OS/2 2.x file
constexpr uint32_t kBiPng = 5;
constexpr uint32_t kBiAlphaBitfields = 6;

std::unexpected<Error> Corrupt(std::string_view what) {
  return std::unexpected(CorruptPicture(kBmpFormat, what));
}

std::unexpected<Error> Unsupported(std::string_view what) {
  return std::unexpected(UnsupportedPicture(kBmpFormat, what));
}

// The fields of the info header that matter, whichever header held them.
struct InfoHeader {
  uint32_t size = 0;
  int64_t width = 0;
  int64_t height = 0;
  uint32_t planes = 1;
  uint32_t bits_per_pixel = 0;
  uint32_t compression = kBiRgb;
  uint32_t colors_used = 0;
  bool os2 = false;
  bool masks_in_header = false;
  std::array<uint32_t, 4> masks{};  // as the header gave them
};

Result<InfoHeader> ReadInfoHeader(ByteReader& reader) {
  InfoHeader info;
  if (!reader.ReadU32Le(&info.size)) return Corrupt("truncated header");
  const uint32_t size = info.size;
  if (size == 12) {
    uint16_t width, height, planes, bits;
    if (!reader.ReadU16Le(&width) || !reader.ReadU16Le(&height) || !reader.ReadU16Le(&planes) ||
        !reader.ReadU16Le(&bits)) {
      return Corrupt("truncated header");
    }
    info.width = width;
    info.height = height;
    info.planes = planes;
    info.bits_per_pixel = bits;
    info.os2 = true;
    return info;
  }
  if (size != 16 && size != 40 && size != 52 && size != 56 && size != 64 && size != 108 &&
      size != 124) {
    return Unsupported("an info header of " + std::to_string(size) + " bytes");
  }
  // Sizes 16 and 64 are OS/2 2.x, whose compression values 3 and 4 mean
  // Huffman and RLE24 rather than bit fields and JPEG.
  info.os2 = size == 16 || size == 64;
  std::span<const uint8_t> header;
  if (!reader.ReadSpan(size - 4, &header)) return Corrupt("truncated header");
  ByteReader fields(header);
  int32_t width, height;
  uint16_t planes, bits;
  (void)fields.ReadI32Le(&width);
  (void)fields.ReadI32Le(&height);
  (void)fields.ReadU16Le(&planes);
  (void)fields.ReadU16Le(&bits);
  info.width = width;
  info.height = height;
  info.planes = planes;
  info.bits_per_pixel = bits;
  if (size >= 40) {
    (void)fields.ReadU32Le(&info.compression);
    (void)fields.Skip(12);  // image size and resolution: not needed
    (void)fields.ReadU32Le(&info.colors_used);
    (void)fields.Skip(4);
  }
  if (size >= 52 && !info.os2) {
    info.masks_in_header = true;
    for (int i = 0; i < (size >= 56 ? 4 : 3); ++i) (void)fields.ReadU32Le(&info.masks[i]);
  }
  return info;
}

Result<BmpChannel> MakeChannel(uint32_t mask, uint32_t bits_per_pixel) {
  BmpChannel channel;
  if (mask == 0) return channel;
  if (bits_per_pixel < 32 && (mask >> bits_per_pixel) != 0) {
    return Corrupt("a colour mask wider than the pixel");
  }
  channel.mask = mask;
  channel.shift = static_cast<uint32_t>(std::countr_zero(mask));
  channel.max = mask >> channel.shift;
  // Contiguous bits: max + 1 is a power of two (or max is all ones).
  if ((channel.max & (channel.max + 1)) != 0) return Corrupt("a colour mask with gaps");
  return channel;
}

Status SetChannels(BmpLayout& layout, const std::array<uint32_t, 4>& masks) {
  for (size_t i = 0; i < masks.size(); ++i) {
    Result<BmpChannel> channel = MakeChannel(masks[i], layout.bits_per_pixel);
    if (!channel) return std::unexpected(channel.error());
    layout.channels[i] = *channel;
  }
  return OkStatus();
}

}  // namespace

Result<BmpLayout> ReadBmpLayout(std::span<const uint8_t> bytes) {
  ByteReader reader(bytes);
  uint16_t magic;
  uint32_t pixel_offset;
  // The file size field is skipped: writers get it wrong too often for it
  // to say anything; the real length is the span's.
  if (!reader.ReadU16Le(&magic) || magic != 0x4D42 || !reader.Skip(8) ||
      !reader.ReadU32Le(&pixel_offset)) {
    return Corrupt("truncated file header");
  }
  Result<InfoHeader> read = ReadInfoHeader(reader);
  if (!read) return std::unexpected(read.error());
  const InfoHeader& info = *read;

  if (info.planes != 1) return Corrupt("planes other than 1");
  if (info.width < 0) return Corrupt("a negative width");
  BmpLayout layout;
  layout.top_down = info.height < 0;
  const int64_t height = info.height < 0 ? -info.height : info.height;
  if (Status size = CheckPictureSize(kBmpFormat, static_cast<uint64_t>(info.width),
                                     static_cast<uint64_t>(height));
      !size) {
    return std::unexpected(size.error());
  }
  layout.width = static_cast<uint32_t>(info.width);
  layout.height = static_cast<uint32_t>(height);
  layout.bits_per_pixel = info.bits_per_pixel;
  const uint32_t bits = info.bits_per_pixel;
  // An embedded JPEG or PNG has no depth of its own (0): refuse it first.
  if (info.compression == kBiJpeg) {
    return Unsupported(info.os2 ? "OS/2 RLE24 compression" : "an embedded JPEG");
  }
  if (info.compression == kBiPng) return Unsupported("an embedded PNG");
  if (bits == 64) return Unsupported("64 bits a pixel");
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return Corrupt(std::to_string(bits) + " bits a pixel");
  }

  // Where the masks of a 40-byte header's BI_BITFIELDS file sit: right
  // after the header, before the palette.
  size_t trailing_masks = 0;
  std::array<uint32_t, 4> masks = info.masks;
  switch (info.compression) {
    case kBiRgb:
      masks = {};
      if (bits == 16) masks = {0x7C00, 0x03E0, 0x001F, 0};
      if (bits == 24 || bits == 32) masks = {0xFF0000, 0x00FF00, 0x0000FF, 0};
      layout.encoding = bits <= 8 ? BmpEncoding::kPalette : BmpEncoding::kMasks;
      break;
    case kBiRle8:
    case kBiRle4:
      if (bits != (info.compression == kBiRle8 ? 8u : 4u)) return Corrupt("RLE of the wrong depth");
      if (layout.top_down) return Corrupt("a top-down RLE picture");
      layout.encoding = info.compression == kBiRle8 ? BmpEncoding::kRle8 : BmpEncoding::kRle4;
      break;
    case kBiBitfields:
    case kBiAlphaBitfields:
      if (info.os2) return Unsupported("OS/2 Huffman compression");
      if (bits != 16 && bits != 32) return Corrupt("bit fields need 16 or 32 bits a pixel");
      if (!info.masks_in_header) trailing_masks = info.compression == kBiBitfields ? 3 : 4;
      layout.encoding = BmpEncoding::kMasks;
      break;
    default:
      return Unsupported("compression " + std::to_string(info.compression));
  }
  for (size_t i = 0; i < trailing_masks; ++i) {
    if (!reader.ReadU32Le(&masks[i])) return Corrupt("truncated colour masks");
  }
  if (layout.encoding == BmpEncoding::kMasks) {
    if (Status set = SetChannels(layout, masks); !set) return std::unexpected(set.error());
  }

  if (pixel_offset > bytes.size()) return Corrupt("pixels that start past the end");
  layout.pixel_offset = pixel_offset;

  if (bits <= 8) {
    // A palette whose length the header states must be there whole; one it
    // leaves to the depth may be cut short by the pixels' offset, as
    // writers commonly store only the colours they use.
    const uint64_t entry_size = info.size == 12 ? 3 : 4;
    const uint64_t palette_start = reader.position();
    const uint64_t palette_end = pixel_offset >= palette_start ? pixel_offset : bytes.size();
    const uint64_t room = (palette_end - palette_start) / entry_size;
    uint64_t entries = info.colors_used != 0 ? info.colors_used : uint64_t{1} << bits;
    if (entries > room) {
      if (info.colors_used != 0) return Corrupt("a palette that does not fit the file");
      entries = room;
    }
    if (entries > (uint64_t{1} << bits)) entries = uint64_t{1} << bits;
    if (entries == 0) return Corrupt("no palette");
    layout.palette.resize(static_cast<size_t>(entries));
    for (auto& colour : layout.palette) {
      std::span<const uint8_t> entry;
      if (!reader.ReadSpan(entry_size, &entry)) return Corrupt("truncated palette");
      colour = {entry[2], entry[1], entry[0]};
    }
  }

  if (layout.encoding == BmpEncoding::kPalette || layout.encoding == BmpEncoding::kMasks) {
    const uint64_t row_bits = uint64_t{layout.width} * bits;
    layout.stride = (row_bits + 31) / 32 * 4;
    // The last stored row may lack its padding; every byte of a pixel must
    // be there.
    const uint64_t needed = layout.stride * (layout.height - 1) + (row_bits + 7) / 8;
    if (needed > bytes.size() - pixel_offset) return Corrupt("truncated pixel data");
  }
  return layout;
}

}  // namespace tolva::imaging
