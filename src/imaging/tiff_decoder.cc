// TIFF decoding with libtiff, from memory: the first directory (page) only,
// in either byte order, through libtiff's RGBA image reader, so every
// photometric interpretation, depth and compression that reader supports
// is decoded; floating-point samples and what the reader refuses are
// kUnsupportedPicture.
//
// Rows come out in stored order: the Orientation tag is not applied (the
// reader is asked for the picture's own orientation, which makes it flip
// nothing), as orientation is a JPEG-only notion for the import and
// PictureInfo says kNormal.
//
// Alpha: the reader passes associated (premultiplied) alpha through and
// premultiplies unassociated alpha itself, rounding. Undoing that would
// not give the stored values back, so every TIFF with alpha is handed out
// premultiplied (alpha_premultiplied), exactly as the reader made it.
//
// The picture is read a strip (or a row of tiles) at a time. libtiff's
// errors and warnings go to handlers that keep the first error's text and
// print nothing; any error while pixels are read fails the picture with
// kCorruptPicture rather than hand out rows the reader filled with
// nothing. libtiff bounds each of its allocations to the size of the
// largest decoded picture.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/decoder_support.h"
#include "imaging/format_decoders.h"

namespace tolva::imaging {

namespace {

constexpr char kTiffFormat[] = "TIFF";
constexpr tmsize_t kMaxLibtiffAllocation = kMaxPicturePixels * kBytesPerPixel;

// What libtiff's callbacks share with the decoder: the bytes, the read
// position, and the first error reported since `failed` was last cleared.
struct TiffStream {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t position = 0;
  bool failed = false;
  char error[200] = "";
};

tmsize_t ReadTiff(thandle_t handle, void* out, tmsize_t count) {
  auto* stream = static_cast<TiffStream*>(handle);
  if (count <= 0 || stream->position >= stream->size) return 0;
  const uint64_t n =
      std::min<uint64_t>(static_cast<uint64_t>(count), stream->size - stream->position);
  std::memcpy(out, stream->data + stream->position, n);
  stream->position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteTiff(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekTiff(thandle_t handle, toff_t offset, int whence) {
  auto* stream = static_cast<TiffStream*>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = stream->position;
  if (whence == SEEK_END) base = stream->size;
  // libtiff passes offsets as unsigned; a "negative" one wraps around and
  // lands far past the end, where reads find nothing.
  stream->position = base + offset;
  return stream->position;
}

int CloseTiff(thandle_t) { return 0; }

toff_t SizeTiff(thandle_t handle) { return static_cast<TiffStream*>(handle)->size; }

// No mapping: libtiff then reads through ReadTiff, checking every length.
int MapTiff(thandle_t, void**, toff_t*) { return 0; }
void UnmapTiff(thandle_t, void*, toff_t) {}

int OnTiffError(TIFF*, void* user_data, const char* module, const char* format, va_list args) {
  auto* stream = static_cast<TiffStream*>(user_data);
  if (!stream->failed) {
    stream->failed = true;
    const int n = std::snprintf(stream->error, sizeof stream->error, "%s: ", module ? module : "");
    if (n >= 0 && static_cast<size_t>(n) < sizeof stream->error) {
      std::vsnprintf(stream->error + n, sizeof stream->error - n, format, args);
    }
  }
  return 1;  // handled: nothing is printed
}

// Warnings report what libtiff repaired or ignored; there is no one to tell.
int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

class TiffDecoder final : public PictureDecoder {
 public:
  explicit TiffDecoder(std::span<const uint8_t> bytes) {
    stream_.data = bytes.data();
    stream_.size = bytes.size();
  }
  ~TiffDecoder() override {
    if (began_) TIFFRGBAImageEnd(&image_);
    if (tiff_ != nullptr) TIFFClose(tiff_);
  }
  TiffDecoder(const TiffDecoder&) = delete;
  TiffDecoder& operator=(const TiffDecoder&) = delete;

  // Reads the first directory and sets up the RGBA reader.
  Status Open() {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return std::unexpected(Error::Internal("TIFF: out of memory"));
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, &stream_);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, &stream_);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibtiffAllocation);
    // "m": no memory mapping; "r": read only.
    tiff_ = TIFFClientOpenExt("picture", "rm", &stream_, ReadTiff, WriteTiff, SeekTiff, CloseTiff,
                              SizeTiff, MapTiff, UnmapTiff, options);
    TIFFOpenOptionsFree(options);
    if (tiff_ == nullptr) return Failure("unreadable directory");

    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height)) {
      return std::unexpected(CorruptPicture(kTiffFormat, "no picture size"));
    }
    if (Status size = CheckPictureSize(kTiffFormat, width, height); !size) return size;
    uint16_t sample_format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLEFORMAT, &sample_format);
    if (sample_format == SAMPLEFORMAT_IEEEFP || sample_format == SAMPLEFORMAT_COMPLEXIEEEFP) {
      return std::unexpected(UnsupportedPicture(kTiffFormat, "floating-point samples"));
    }
    char message[1024] = "";
    if (!TIFFRGBAImageOK(tiff_, message)) {
      return std::unexpected(UnsupportedPicture(kTiffFormat, message));
    }
    if (!TIFFRGBAImageBegin(&image_, tiff_, /*stop_on_error=*/1, message)) {
      return std::unexpected(CorruptPicture(kTiffFormat, message));
    }
    began_ = true;
    // Asking for the stored orientation makes the reader flip nothing.
    image_.req_orientation = image_.orientation;
    info_.width = image_.width;
    info_.height = image_.height;
    info_.has_alpha = image_.alpha != 0;
    info_.alpha_premultiplied = info_.has_alpha;

    // A band is what libtiff decodes in one piece: a strip or a row of
    // tiles. Reading less would decode a compressed strip over again.
    uint32_t band = 0;
    if (TIFFIsTiled(tiff_)) {
      TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &band);
    } else {
      TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &band);
    }
    band_height_ = std::clamp<uint32_t>(band, 1, info_.height);
    // Errors that libtiff recovered from while reading the directory do
    // not refuse the picture; those from here on do.
    stream_.failed = false;
    return OkStatus();
  }

  Result<uint32_t> ReadRows(uint8_t* rows, uint32_t max_rows) override {
    if (failure_) return std::unexpected(*failure_);
    if (next_row_ == info_.height) return 0;
    if (band_next_ == band_rows_) {
      if (Status read = ReadBand(); !read) return std::unexpected(read.error());
    }
    const uint32_t count = std::min(max_rows, band_rows_ - band_next_);
    const size_t width = info_.width;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t* source = band_.data() + (band_next_ + i) * width;
      uint8_t* out = rows + i * width * kBytesPerPixel;
      for (size_t x = 0; x < width; ++x) {
        const uint32_t abgr = source[x];
        out[4 * x] = static_cast<uint8_t>(TIFFGetR(abgr));
        out[4 * x + 1] = static_cast<uint8_t>(TIFFGetG(abgr));
        out[4 * x + 2] = static_cast<uint8_t>(TIFFGetB(abgr));
        out[4 * x + 3] = static_cast<uint8_t>(TIFFGetA(abgr));
      }
    }
    band_next_ += count;
    next_row_ += count;
    if (next_row_ == info_.height) band_ = {};
    return count;
  }

 private:
  std::unexpected<Error> Failure(const char* otherwise) const {
    return std::unexpected(CorruptPicture(kTiffFormat, stream_.failed ? stream_.error : otherwise));
  }

  // Decodes the band that starts at next_row_.
  Status ReadBand() {
    band_rows_ = std::min(band_height_, info_.height - next_row_);
    band_next_ = 0;
    band_.resize(size_t{info_.width} * band_rows_);
    image_.row_offset = static_cast<int>(next_row_);
    image_.col_offset = 0;
    if (!TIFFRGBAImageGet(&image_, band_.data(), info_.width, band_rows_) || stream_.failed) {
      failure_ = Failure("unreadable pixels").error();
      band_ = {};
      return std::unexpected(*failure_);
    }
    return OkStatus();
  }

  TiffStream stream_;
  TIFF* tiff_ = nullptr;
  TIFFRGBAImage image_{};
  bool began_ = false;
  uint32_t band_height_ = 1;
  uint32_t next_row_ = 0;
  // The decoded band: band_rows_ rows of ABGR pixels, of which band_next_
  // were handed out.
  std::vector<uint32_t> band_;
  uint32_t band_rows_ = 0;
  uint32_t band_next_ = 0;
  std::optional<Error> failure_;
};

}  // namespace

Result<std::unique_ptr<PictureDecoder>> OpenTiff(std::span<const uint8_t> bytes) {
  auto decoder = std::make_unique<TiffDecoder>(bytes);
  if (Status opened = decoder->Open(); !opened) return std::unexpected(opened.error());
  return decoder;
}

}  // namespace tolva::imaging
