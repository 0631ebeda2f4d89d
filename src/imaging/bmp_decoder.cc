// BMP decoding, by hand: the headers are read by bmp_header.cc, the pixels
// here. Every read is checked against the bytes' length and every offset is
// computed in 64 bits.
//
// Uncompressed rows are decoded one at a time straight from the bytes, in
// either stored order. An RLE picture is stored bottom row first and may
// jump over pixels, so it is checked whole when opened and decoded whole
// into a picture buffer at the first read. Pixels that an RLE stream skips
// (with a move, an early end of line or an early end of the picture) are
// transparent black; only a picture with such gaps has alpha. A run or a
// move past the end of its row or below the last row is damage, refused
// with kCorruptPicture, like a pixel whose index lies past the palette.
//
// Alpha comes only from an alpha mask the header gives with BI_BITFIELDS or
// BI_ALPHABITFIELDS: the fourth byte of a 32-bit BI_RGB pixel is padding,
// often garbage, and is ignored.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/bmp_header.h"
#include "imaging/decoder_support.h"
#include "imaging/format_decoders.h"

namespace tolva::imaging {

namespace {

std::unexpected<Error> Corrupt(std::string_view what) {
  return std::unexpected(CorruptPicture(kBmpFormat, what));
}

// A channel's value scaled to 0..255, rounded; `empty` for a channel without
// a mask.
uint8_t ScaleChannel(uint32_t value, const BmpChannel& channel, uint8_t empty) {
  if (channel.max == 0) return empty;
  const uint64_t v = (value & channel.mask) >> channel.shift;
  return static_cast<uint8_t>((v * 255 + channel.max / 2) / channel.max);
}

void PutColour(const std::array<uint8_t, 3>& colour, uint8_t* pixel) {
  pixel[0] = colour[0];
  pixel[1] = colour[1];
  pixel[2] = colour[2];
  pixel[3] = 255;
}

// Walks the RLE8 or RLE4 stream `data`. With `picture` (width x height RGBA
// pixels, top row first), writes every pixel the stream codes there.
// Returns how many pixels the stream codes, or kCorruptPicture.
Result<uint64_t> WalkRle(const BmpLayout& layout, std::span<const uint8_t> data, uint8_t* picture) {
  const bool nibbles = layout.encoding == BmpEncoding::kRle4;
  const uint64_t width = layout.width;
  const uint64_t height = layout.height;
  ByteReader reader(data);
  uint64_t x = 0;
  uint64_t y = 0;  // counted from the bottom row, the first stored
  uint64_t coded = 0;

  // Checks that `count` pixels fit the current row, then writes them with
  // `index_at(i)` as the palette index of the i-th.
  auto put_run = [&](uint64_t count, auto index_at) -> Status {
    if (y >= height || count > width - x) return Corrupt("an RLE run past the end of its row");
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t index = index_at(i);
      if (index >= layout.palette.size()) return Corrupt("a colour index past the palette");
      if (picture != nullptr) {
        const uint64_t row = height - 1 - y;
        PutColour(layout.palette[index], picture + (row * width + x + i) * kBytesPerPixel);
      }
    }
    x += count;
    coded += count;
    return OkStatus();
  };

  while (true) {
    uint8_t count, value;
    if (!reader.ReadU8(&count) || !reader.ReadU8(&value)) {
      // Writers that fill every pixel sometimes leave out the end marker.
      if (coded == width * height) return coded;
      return Corrupt("truncated RLE data");
    }
    if (count > 0) {
      // A run: one index, or two alternating ones for RLE4.
      Status put = put_run(count, [&](uint64_t i) -> uint8_t {
        if (!nibbles) return value;
        return i % 2 == 0 ? value >> 4 : value & 0x0F;
      });
      if (!put) return std::unexpected(put.error());
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of picture
        return coded;
      case 2: {  // move right and up
        uint8_t dx, dy;
        if (!reader.ReadU8(&dx) || !reader.ReadU8(&dy)) return Corrupt("truncated RLE data");
        x += dx;
        y += dy;
        if (x > width || y > height) return Corrupt("an RLE move past the picture");
        break;
      }
      default: {  // `value` literal indices, padded to an even byte count
        const uint64_t size = nibbles ? (value + 1) / 2 : value;
        std::span<const uint8_t> literal;
        if (!reader.ReadSpan(size, &literal)) return Corrupt("truncated RLE data");
        Status put = put_run(value, [&](uint64_t i) -> uint8_t {
          if (!nibbles) return literal[i];
          return i % 2 == 0 ? literal[i / 2] >> 4 : literal[i / 2] & 0x0F;
        });
        if (!put) return std::unexpected(put.error());
        if (size % 2 == 1) (void)reader.Skip(1);  // padding; its absence at the end is harmless
        break;
      }
    }
  }
}

class BmpDecoder final : public PictureDecoder {
 public:
  BmpDecoder(std::span<const uint8_t> bytes, BmpLayout layout, bool rle_gaps)
      : bytes_(bytes), layout_(std::move(layout)) {
    info_.width = layout_.width;
    info_.height = layout_.height;
    const bool rle =
        layout_.encoding == BmpEncoding::kRle8 || layout_.encoding == BmpEncoding::kRle4;
    info_.has_alpha = rle ? rle_gaps : layout_.channels[3].max != 0;
  }

  Result<uint32_t> ReadRows(uint8_t* rows, uint32_t max_rows) override {
    if (failure_) return std::unexpected(*failure_);
    if (next_row_ == layout_.height) return 0;
    const bool rle =
        layout_.encoding == BmpEncoding::kRle8 || layout_.encoding == BmpEncoding::kRle4;
    if (rle && picture_.empty()) {
      picture_.assign(uint64_t{layout_.width} * layout_.height * kBytesPerPixel, 0);
      Result<uint64_t> walked =
          WalkRle(layout_, bytes_.subspan(layout_.pixel_offset), picture_.data());
      if (!walked) return Fail(walked.error());
    }
    const uint32_t count = std::min(max_rows, layout_.height - next_row_);
    const size_t row_size = size_t{layout_.width} * kBytesPerPixel;
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t* out = rows + i * row_size;
      if (rle) {
        std::memcpy(out, picture_.data() + size_t{next_row_} * row_size, row_size);
      } else if (Status decoded = DecodeStoredRow(next_row_, out); !decoded) {
        return Fail(decoded.error());
      }
      ++next_row_;
    }
    return count;
  }

 private:
  std::unexpected<Error> Fail(const Error& error) {
    failure_ = error;
    picture_ = {};
    return std::unexpected(error);
  }

  // Decodes the uncompressed row `row` (counted from the top) to RGBA.
  Status DecodeStoredRow(uint32_t row, uint8_t* out) const {
    const uint64_t stored = layout_.top_down ? row : layout_.height - 1 - row;
    // ReadBmpLayout checked that every stored row lies within the bytes.
    const uint8_t* source = bytes_.data() + layout_.pixel_offset + stored * layout_.stride;
    const uint32_t bits = layout_.bits_per_pixel;
    if (layout_.encoding == BmpEncoding::kPalette) {
      const uint32_t index_mask = (1u << bits) - 1;
      for (uint64_t x = 0; x < layout_.width; ++x) {
        const uint64_t bit = x * bits;
        const uint32_t index = (source[bit / 8] >> (8 - bits - bit % 8)) & index_mask;
        if (index >= layout_.palette.size()) return Corrupt("a colour index past the palette");
        PutColour(layout_.palette[index], out + x * kBytesPerPixel);
      }
      return OkStatus();
    }
    const uint32_t size = bits / 8;
    for (uint64_t x = 0; x < layout_.width; ++x) {
      const uint8_t* p = source + x * size;
      uint32_t value = 0;
      for (uint32_t i = 0; i < size; ++i) value |= uint32_t{p[i]} << (8 * i);
      uint8_t* pixel = out + x * kBytesPerPixel;
      pixel[0] = ScaleChannel(value, layout_.channels[0], 0);
      pixel[1] = ScaleChannel(value, layout_.channels[1], 0);
      pixel[2] = ScaleChannel(value, layout_.channels[2], 0);
      pixel[3] = ScaleChannel(value, layout_.channels[3], 255);
    }
    return OkStatus();
  }

  std::span<const uint8_t> bytes_;
  BmpLayout layout_;
  uint32_t next_row_ = 0;
  // The whole RLE picture, decoded at the first read.
  std::vector<uint8_t> picture_;
  std::optional<Error> failure_;
};

}  // namespace

Result<std::unique_ptr<PictureDecoder>> OpenBmp(std::span<const uint8_t> bytes) {
  Result<BmpLayout> layout = ReadBmpLayout(bytes);
  if (!layout) return std::unexpected(layout.error());
  bool gaps = false;
  if (layout->encoding == BmpEncoding::kRle8 || layout->encoding == BmpEncoding::kRle4) {
    // Checking the stream now, without pixels, refuses a damaged one before
    // any pixel memory is taken and tells whether it leaves gaps.
    Result<uint64_t> coded = WalkRle(*layout, bytes.subspan(layout->pixel_offset), nullptr);
    if (!coded) return std::unexpected(coded.error());
    gaps = *coded < uint64_t{layout->width} * layout->height;
  }
  return std::make_unique<BmpDecoder>(bytes, std::move(*layout), gaps);
}

}  // namespace tolva::imaging
