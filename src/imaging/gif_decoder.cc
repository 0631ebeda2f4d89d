// GIF decoding with giflib 5, from memory: the first frame only.
//
// The picture is the first image descriptor's own rectangle: its width and
// height, whatever the logical screen's size and wherever the frame lies on
// it. A frame smaller than the screen, or lying partly or wholly outside it,
// gives a picture of the frame's own size; the screen's background, and
// every later frame, are not drawn.
//
// Colours come from the frame's local colour map, else the global one; a
// frame with neither is refused as corrupt. The transparent index of the
// graphics control extension that precedes the frame gives alpha 0 (the
// colour stays the map's); a malformed extension gives no transparency. A
// pixel whose index lies past the colour map is damage, refused with
// kCorruptPicture, as is data that ends before the frame's last pixel.
// Bytes after the first frame are never read.
//
// Rows are handed out as giflib decodes them, except for an interlaced
// frame, whose rows come in four passes: it is decoded whole (one byte a
// pixel) at the first read.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/decoder_support.h"
#include "imaging/format_decoders.h"

namespace tolva::imaging {

namespace {

constexpr char kGifFormat[] = "GIF";

int ReadGifBytes(GifFileType* gif, GifByteType* out, int count) {
  if (count <= 0) return 0;
  return static_cast<int>(static_cast<ByteReader*>(gif->UserData)->ReadSome(out, count));
}

class GifDecoder final : public PictureDecoder {
 public:
  explicit GifDecoder(std::span<const uint8_t> bytes) : reader_(bytes) {}
  ~GifDecoder() override {
    if (gif_ != nullptr) DGifCloseFile(gif_, nullptr);
  }
  GifDecoder(const GifDecoder&) = delete;
  GifDecoder& operator=(const GifDecoder&) = delete;

  // Reads the screen descriptor and the records up to the first frame's
  // image descriptor.
  Status Open() {
    int error = 0;
    gif_ = DGifOpen(&reader_, ReadGifBytes, &error);
    if (gif_ == nullptr) return std::unexpected(CorruptPicture(kGifFormat, Describe(error)));
    int transparent = NO_TRANSPARENT_COLOR;
    while (true) {
      GifRecordType type;
      if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return GifFailure();
      if (type == IMAGE_DESC_RECORD_TYPE) break;
      if (type == TERMINATE_RECORD_TYPE) {
        return std::unexpected(CorruptPicture(kGifFormat, "no frame"));
      }
      if (type != EXTENSION_RECORD_TYPE) continue;
      int code;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return GifFailure();
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
        // The last extension before the frame is the frame's.
        GraphicsControlBlock control;
        transparent = DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK
                          ? control.TransparentColor
                          : NO_TRANSPARENT_COLOR;
      }
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return GifFailure();
      }
    }
    if (DGifGetImageDesc(gif_) == GIF_ERROR) return GifFailure();

    const GifImageDesc& frame = gif_->Image;
    if (Status size = CheckPictureSize(kGifFormat, frame.Width, frame.Height); !size) return size;
    info_.width = static_cast<uint32_t>(frame.Width);
    info_.height = static_cast<uint32_t>(frame.Height);
    const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif_->SColorMap;
    if (map == nullptr || map->ColorCount <= 0 || map->Colors == nullptr) {
      return std::unexpected(CorruptPicture(kGifFormat, "no colour map"));
    }
    colour_count_ = std::min(map->ColorCount, 256);
    for (int i = 0; i < colour_count_; ++i) {
      const GifColorType& c = map->Colors[i];
      colours_[i] = {c.Red, c.Green, c.Blue, static_cast<uint8_t>(i == transparent ? 0 : 255)};
    }
    info_.has_alpha = transparent >= 0 && transparent < colour_count_;
    interlaced_ = frame.Interlace;
    return OkStatus();
  }

  Result<uint32_t> ReadRows(uint8_t* rows, uint32_t max_rows) override {
    if (failure_) return std::unexpected(*failure_);
    if (next_row_ == info_.height) return 0;
    const size_t width = info_.width;
    if (interlaced_ && indices_.empty()) {
      if (Status read = ReadInterlaced(); !read) return std::unexpected(read.error());
    }
    if (!interlaced_ && indices_.empty()) indices_.resize(width);
    const uint32_t count = std::min(max_rows, info_.height - next_row_);
    for (uint32_t i = 0; i < count; ++i) {
      const GifByteType* line = indices_.data();
      if (interlaced_) {
        line += next_row_ * width;
      } else if (DGifGetLine(gif_, indices_.data(), static_cast<int>(width)) == GIF_ERROR) {
        return Fail(GifError());
      }
      if (Status put = PutRow(line, rows + i * width * kBytesPerPixel); !put) {
        return Fail(put.error());
      }
      ++next_row_;
    }
    if (next_row_ == info_.height) indices_ = {};
    return count;
  }

 private:
  static std::string Describe(int error) {
    const char* text = GifErrorString(error);
    return text != nullptr ? text : "error " + std::to_string(error);
  }

  Error GifError() const { return CorruptPicture(kGifFormat, Describe(gif_->Error)); }
  std::unexpected<Error> GifFailure() const { return std::unexpected(GifError()); }

  std::unexpected<Error> Fail(const Error& error) {
    failure_ = error;
    indices_ = {};
    return std::unexpected(error);
  }

  // Reads the four passes of an interlaced frame into indices_, each stored
  // row at its place in the picture.
  Status ReadInterlaced() {
    const size_t width = info_.width;
    indices_.resize(width * info_.height);
    constexpr uint32_t kStart[] = {0, 4, 2, 1};
    constexpr uint32_t kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (uint32_t y = kStart[pass]; y < info_.height; y += kStep[pass]) {
        if (DGifGetLine(gif_, indices_.data() + y * width, static_cast<int>(width)) == GIF_ERROR) {
          return Fail(GifError());
        }
      }
    }
    return OkStatus();
  }

  Status PutRow(const GifByteType* line, uint8_t* out) const {
    for (size_t x = 0; x < info_.width; ++x) {
      if (line[x] >= colour_count_) {
        return std::unexpected(CorruptPicture(kGifFormat, "a colour index past the colour map"));
      }
      std::copy_n(colours_[line[x]].begin(), kBytesPerPixel, out + x * kBytesPerPixel);
    }
    return OkStatus();
  }

  ByteReader reader_;
  GifFileType* gif_ = nullptr;
  std::array<std::array<uint8_t, 4>, 256> colours_{};
  int colour_count_ = 0;
  bool interlaced_ = false;
  uint32_t next_row_ = 0;
  // One row of indices, or the whole interlaced frame.
  std::vector<GifByteType> indices_;
  std::optional<Error> failure_;
};

}  // namespace

Result<std::unique_ptr<PictureDecoder>> OpenGif(std::span<const uint8_t> bytes) {
  auto decoder = std::make_unique<GifDecoder>(bytes);
  if (Status opened = decoder->Open(); !opened) return std::unexpected(opened.error());
  return decoder;
}

}  // namespace tolva::imaging
