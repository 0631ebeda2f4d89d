// JPEG decoding with libjpeg-turbo, from memory, straight into 4-byte rows.
//
// libjpeg reports fatal errors by calling error_exit, which must not
// return; ours longjmps. Every call into libjpeg therefore runs in a small
// function that does setjmp first and holds no C++ object with a
// destructor, so that the jump skips nothing that needs cleaning up.
//
// CMYK and YCCK pictures are converted to RGB here, since libjpeg converts
// them to nothing but CMYK: Adobe's encoders store the inks inverted (0 is
// full ink), and a file with an Adobe marker is read that way.
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>

#include "imaging/exif_orientation.h"
#include "imaging/format_decoders.h"
#include "imaging/jpeg_error_manager.h"

namespace tolva::imaging {

namespace {

// The most memory libjpeg may take for its whole-picture buffers, which a
// progressive or multi-scan file needs for its coefficients: the budget of
// one decoded picture, which an import never holds otherwise since it
// scales rows as they are decoded. A hostile header cannot take more.
constexpr long kMaxJpegMemory = static_cast<long>(kMaxPicturePixels * kBytesPerPixel);

// A progressive file may hold any number of scans, each of which costs a
// pass over the whole coefficient buffer; real encoders write about ten.
constexpr int kMaxScans = 500;

// At most this many rows are asked of libjpeg per call.
constexpr uint32_t kRowsPerCall = 16;

void LimitScans(jpeg_common_struct* common) {
  auto* cinfo = reinterpret_cast<jpeg_decompress_struct*>(common);
  if (cinfo->input_scan_number > kMaxScans) FailJpeg(common, "too many progressive scans");
}

// Creates the decompressor and reads the header; false after a libjpeg
// error, whose message the manager keeps.
bool StartReading(jpeg_decompress_struct* cinfo, JpegErrorManager* errors,
                  jpeg_progress_mgr* progress, const uint8_t* data, size_t size) {
  if (setjmp(errors->jump)) return false;
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = kMaxJpegMemory;
  progress->progress_monitor = LimitScans;
  cinfo->progress = progress;
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(cinfo, TRUE);
  return true;
}

// Starts decompression (which reads all of a progressive file); false
// after a libjpeg error.
bool StartDecompress(jpeg_decompress_struct* cinfo, JpegErrorManager* errors) {
  if (setjmp(errors->jump)) return false;
  jpeg_start_decompress(cinfo);
  return true;
}

// Decodes up to `max_rows` rows of `stride` bytes into `rows`; returns how
// many, or -1 after a libjpeg error.
long ReadScanlines(jpeg_decompress_struct* cinfo, JpegErrorManager* errors, uint8_t* rows,
                   uint32_t max_rows, size_t stride) {
  if (setjmp(errors->jump)) return -1;
  JSAMPROW pointers[kRowsPerCall];
  uint32_t done = 0;
  while (done < max_rows && cinfo->output_scanline < cinfo->output_height) {
    const uint32_t want = std::min(max_rows - done, kRowsPerCall);
    for (uint32_t i = 0; i < want; ++i) pointers[i] = rows + (done + i) * stride;
    done += jpeg_read_scanlines(cinfo, pointers, want);
  }
  return done;
}

// Converts CMYK pixels in place to RGBA; `inverted` for Adobe's storage.
void CmykToRgba(uint8_t* pixels, size_t count, bool inverted) {
  for (size_t i = 0; i < count; ++i, pixels += 4) {
    uint32_t c = pixels[0], m = pixels[1], y = pixels[2], k = pixels[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    // Now 255 means no ink: the colour is the paper's left by both inks.
    pixels[0] = static_cast<uint8_t>((c * k + 127) / 255);
    pixels[1] = static_cast<uint8_t>((m * k + 127) / 255);
    pixels[2] = static_cast<uint8_t>((y * k + 127) / 255);
    pixels[3] = 255;
  }
}

Error Corrupt(const std::string& what) {
  return Error::Corruption("JPEG: " + what).WithKind(kCorruptPicture);
}

class JpegDecoder final : public PictureDecoder {
 public:
  JpegDecoder() = default;
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
  ~JpegDecoder() override {
    if (created_) jpeg_destroy_decompress(&cinfo_);
  }

  // Reads the header and starts decompression; the caller's `bytes` must
  // outlive the decoder.
  Status Open(std::span<const uint8_t> bytes) {
    InstallJpegErrorManager(errors_, reinterpret_cast<jpeg_common_struct*>(&cinfo_));
    created_ = true;  // jpeg_destroy_decompress is safe on a half-made object
    progress_ = {};
    if (!StartReading(&cinfo_, &errors_, &progress_, bytes.data(), bytes.size())) {
      return std::unexpected(Corrupt(JpegMessage(errors_)));
    }
    if (errors_.warnings > 0) return std::unexpected(Corrupt(JpegMessage(errors_)));
    if (Status size = CheckPictureSize("JPEG", cinfo_.image_width, cinfo_.image_height); !size) {
      return size;
    }
    switch (cinfo_.jpeg_color_space) {
      case JCS_GRAYSCALE:
      case JCS_YCbCr:
      case JCS_RGB:
        cinfo_.out_color_space = JCS_EXT_RGBX;
        break;
      case JCS_CMYK:
      case JCS_YCCK:
        cinfo_.out_color_space = JCS_CMYK;
        cmyk_ = true;
        break;
      default:
        return std::unexpected(Error::InvalidArgument("JPEG: a colour space of " +
                                                      std::to_string(cinfo_.num_components) +
                                                      " components that is not decoded")
                                   .WithKind(kUnsupportedPicture));
    }
    if (!StartDecompress(&cinfo_, &errors_)) return std::unexpected(Corrupt(JpegMessage(errors_)));
    if (errors_.warnings > 0) return std::unexpected(Corrupt(JpegMessage(errors_)));
    if (cinfo_.output_components != 4) {
      return std::unexpected(Error::Internal("JPEG: libjpeg gave no 4-byte pixels"));
    }
    info_.width = cinfo_.output_width;
    info_.height = cinfo_.output_height;
    info_.has_alpha = false;
    info_.alpha_premultiplied = false;
    info_.orientation = ReadExifOrientation(bytes);
    return OkStatus();
  }

  Result<uint32_t> ReadRows(uint8_t* rows, uint32_t max_rows) override {
    if (failed_) return std::unexpected(Error::Internal("JPEG: a decoder used after it failed"));
    const size_t stride = size_t{info_.width} * kBytesPerPixel;
    const long done = ReadScanlines(&cinfo_, &errors_, rows, max_rows, stride);
    if (done < 0 || errors_.warnings > 0) {
      failed_ = true;
      return std::unexpected(Corrupt(JpegMessage(errors_)));
    }
    if (cmyk_) CmykToRgba(rows, static_cast<size_t>(done) * info_.width, cinfo_.saw_Adobe_marker);
    return static_cast<uint32_t>(done);
  }

 private:
  jpeg_decompress_struct cinfo_{};
  JpegErrorManager errors_{};
  jpeg_progress_mgr progress_{};
  bool created_ = false;
  bool cmyk_ = false;
  bool failed_ = false;
};

}  // namespace

Result<std::unique_ptr<PictureDecoder>> OpenJpeg(std::span<const uint8_t> bytes) {
  auto decoder = std::make_unique<JpegDecoder>();
  if (Status opened = decoder->Open(bytes); !opened) return std::unexpected(opened.error());
  return decoder;
}

}  // namespace tolva::imaging
