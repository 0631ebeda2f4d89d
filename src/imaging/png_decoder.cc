// PNG decoding with libpng, from memory.
//
// Every colour type and depth comes out as 8-bit RGBA: palettes, gray and
// depths under 8 are expanded, a tRNS chunk becomes alpha, 16-bit samples
// keep their high byte, and no gamma or background is applied. A palette
// index past the palette gives opaque black, as libpng's palette expansion
// does (pictures written with too short a palette exist and show that way
// elsewhere).
//
// The stream must be whole: a bad CRC in a critical chunk, a bad zlib
// checksum, missing image data or bytes cut off before IEND fail with
// kCorruptPicture. libpng's "benign" errors are made errors for that
// reason, so a malformed chunk that describes the pixels (gAMA, sBIT, bKGD
// and the like) refuses the file too. The bulky metadata chunks that the
// import never uses (text, EXIF, ICC profile, suggested palettes) are
// skipped unread: their contents cannot take memory or time, and their
// damage does not refuse a picture whose pixels are whole.
//
// libpng reports errors by longjmp. Each call sequence into libpng runs in
// a small C-style function that sets the jump target and holds no object
// with a destructor, so the jump skips nothing that needs to run; the error
// text is kept in a plain buffer for the console.
//
// Rows are handed out as libpng decodes them, except for an interlaced
// picture, whose first row is known only after the last pass: that one is
// decoded whole at the first read.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/decoder_support.h"
#include "imaging/format_decoders.h"

namespace tolva::imaging {

namespace {

constexpr char kPngFormat[] = "PNG";

// Ancillary chunks such as iCCP or zTXt may hold this much decompressed
// data; they are skipped anyway, so this bounds only what libpng reads.
constexpr png_alloc_size_t kMaxChunkBytes = 8 << 20;
// How many ancillary chunks a file may hold before it is refused.
constexpr png_uint_32 kMaxAncillaryChunks = 1000;

// The metadata chunks skipped unread: names of four letters and a NUL.
constexpr png_byte kSkippedChunks[] = "tEXt\0zTXt\0iTXt\0eXIf\0iCCP\0sPLT";

// What libpng's callbacks share with the decoder. Plain data, so that it
// is in a consistent state whenever libpng jumps out.
struct PngStream {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
  char error[200] = "";
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* stream = static_cast<PngStream*>(png_get_error_ptr(png));
  std::snprintf(stream->error, sizeof stream->error, "%s", message);
  png_longjmp(png, 1);
}

// Warnings report what libpng repaired or skipped; there is no one to tell.
void OnPngWarning(png_structp, png_const_charp) {}

void ReadPngBytes(png_structp png, png_bytep out, size_t count) {
  auto* stream = static_cast<PngStream*>(png_get_io_ptr(png));
  if (count > stream->size - stream->position) png_error(png, "truncated data");
  std::memcpy(out, stream->data + stream->position, count);
  stream->position += count;
}

// The functions below call into libpng under its jump target; each returns
// false when libpng reported an error.

// Reads up to the image data and sets up the transforms to 8-bit RGBA;
// `has_alpha` tells whether the stored picture has alpha or a tRNS chunk.
bool PngReadHeader(png_structp png, png_infop info, bool* has_alpha) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  *has_alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 ||
               png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  if (!*has_alpha) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  (void)png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool PngReadRows(png_structp png, png_bytep rows, size_t row_size, uint32_t count) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (uint32_t i = 0; i < count; ++i) png_read_row(png, rows + i * row_size, nullptr);
  return true;
}

bool PngReadImage(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

// Reads the rest of the stream after the last row, checking it to IEND.
bool PngReadEnd(png_structp png) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_end(png, nullptr);
  return true;
}

class PngDecoder final : public PictureDecoder {
 public:
  explicit PngDecoder(std::span<const uint8_t> bytes) {
    stream_.data = bytes.data();
    stream_.size = bytes.size();
  }
  ~PngDecoder() override { png_destroy_read_struct(&png_, &png_info_, nullptr); }
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  // Sets libpng up and reads the header.
  Status Open() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &stream_, OnPngError, OnPngWarning);
    if (png_ == nullptr) return std::unexpected(Error::Internal("PNG: libpng failed to start"));
    png_info_ = png_create_info_struct(png_);
    if (png_info_ == nullptr)
      return std::unexpected(Error::Internal("PNG: libpng failed to start"));
    png_set_read_fn(png_, &stream_, ReadPngBytes);
    png_set_user_limits(png_, static_cast<png_uint_32>(kMaxPicturePixels),
                        static_cast<png_uint_32>(kMaxPicturePixels));
    png_set_chunk_malloc_max(png_, kMaxChunkBytes);
    png_set_chunk_cache_max(png_, kMaxAncillaryChunks);
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks,
                                sizeof kSkippedChunks / 5);
    png_set_benign_errors(png_, 0);
    png_set_check_for_invalid_index(png_, 0);
    bool has_alpha = true;
    if (!PngReadHeader(png_, png_info_, &has_alpha)) return Fail();

    info_.width = png_get_image_width(png_, png_info_);
    info_.height = png_get_image_height(png_, png_info_);
    if (Status size = CheckPictureSize(kPngFormat, info_.width, info_.height); !size) return size;
    if (png_get_rowbytes(png_, png_info_) != size_t{info_.width} * kBytesPerPixel) {
      return std::unexpected(Error::Internal("PNG: the transforms did not give RGBA rows"));
    }
    info_.has_alpha = has_alpha;
    interlaced_ = png_get_interlace_type(png_, png_info_) != PNG_INTERLACE_NONE;
    return OkStatus();
  }

  Result<uint32_t> ReadRows(uint8_t* rows, uint32_t max_rows) override {
    if (failure_) return std::unexpected(*failure_);
    if (next_row_ == info_.height) return 0;
    const size_t row_size = size_t{info_.width} * kBytesPerPixel;
    const uint32_t count = std::min(max_rows, info_.height - next_row_);
    if (interlaced_) {
      if (picture_.empty()) {
        if (Status decoded = DecodeWhole(); !decoded) return std::unexpected(decoded.error());
      }
      std::memcpy(rows, picture_.data() + next_row_ * row_size, count * row_size);
    } else if (!PngReadRows(png_, rows, row_size, count)) {
      return Fail();
    }
    next_row_ += count;
    if (next_row_ == info_.height) {
      picture_ = {};
      if (!PngReadEnd(png_)) return Fail();
    }
    return count;
  }

 private:
  Status DecodeWhole() {
    const size_t row_size = size_t{info_.width} * kBytesPerPixel;
    picture_.resize(row_size * info_.height);
    std::vector<png_bytep> row_pointers(info_.height);
    for (uint32_t y = 0; y < info_.height; ++y) row_pointers[y] = picture_.data() + y * row_size;
    if (!PngReadImage(png_, row_pointers.data())) return Fail();
    return OkStatus();
  }

  // Remembers libpng's last error as this decoder's failure.
  std::unexpected<Error> Fail() {
    failure_ = CorruptPicture(kPngFormat, stream_.error);
    picture_ = {};
    return std::unexpected(*failure_);
  }

  PngStream stream_;
  png_structp png_ = nullptr;
  png_infop png_info_ = nullptr;
  bool interlaced_ = false;
  uint32_t next_row_ = 0;
  // The whole interlaced picture, decoded at the first read.
  std::vector<uint8_t> picture_;
  std::optional<Error> failure_;
};

// Checks the size in the IHDR chunk, which must come first, so that a
// picture too large is refused as such before libpng looks at it.
Status CheckDeclaredSize(std::span<const uint8_t> bytes) {
  ByteReader reader(bytes);
  uint32_t length, type, width, height;
  if (!reader.Skip(8) || !reader.ReadU32Be(&length) || !reader.ReadU32Be(&type) ||
      type != 0x49484452 /* IHDR */ || !reader.ReadU32Be(&width) || !reader.ReadU32Be(&height)) {
    return OkStatus();  // libpng will refuse this
  }
  return CheckPictureSize(kPngFormat, width, height);
}

}  // namespace

Result<std::unique_ptr<PictureDecoder>> OpenPng(std::span<const uint8_t> bytes) {
  if (Status size = CheckDeclaredSize(bytes); !size) return std::unexpected(size.error());
  auto decoder = std::make_unique<PngDecoder>(bytes);
  if (Status opened = decoder->Open(); !opened) return std::unexpected(opened.error());
  return decoder;
}

}  // namespace tolva::imaging
