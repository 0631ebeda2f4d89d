/*
 * Recognises a picture's format from its leading bytes and hands the bytes to the matching format
 * decoder; anything unrecognised is refused with kUnsupportedPicture. It also holds the size check
 * that the decoders run on their headers before any pixel memory is taken.
 */
#include "imaging/picture_decoder.h"

#include <cstring>
#include <string>

#include "imaging/format_decoders.h"

namespace tolva::imaging {

namespace {

bool StartsWith(std::span<const uint8_t> bytes, std::string_view magic) {
  // The length test comes first, so memcmp never reads past a short input; an empty span matches
  // no signature.
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

}  // namespace

Status CheckPictureSize(const char* format, uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) {
    return std::unexpected(Error::Corruption(std::string(format) + ": the picture has no pixels")
                               .WithKind(kCorruptPicture));
  }
  // Dividing instead of multiplying cannot overflow, and width is already nonzero: width 16384
  // allows height up to 8192.
  if (width > kMaxPicturePixels || height > kMaxPicturePixels / width) {
    return std::unexpected(
        Error::InvalidArgument(std::string(format) + ": " + std::to_string(width) + "x" +
                               std::to_string(height) + " is more pixels than the import accepts")
            .WithKind(kTooManyPixels));
  }
  return OkStatus();
}

Result<std::unique_ptr<PictureDecoder>> OpenPicture(std::span<const uint8_t> bytes) {
  // The signatures: JPEG's start-of-image marker, PNG's eight bytes, both
  // GIF versions, BMP's "BM" and TIFF's two byte orders with the number 42.
  if (StartsWith(bytes, "\xFF\xD8")) return OpenJpeg(bytes);
  if (StartsWith(bytes, "\x89PNG\r\n\x1A\n")) return OpenPng(bytes);
  if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a")) return OpenGif(bytes);
  if (StartsWith(bytes, "BM")) return OpenBmp(bytes);
  // These signatures hold a NUL byte, so the length is given explicitly; a plain literal would
  // stop at the NUL.
  if (StartsWith(bytes, std::string_view("II*\0", 4)) ||
      StartsWith(bytes, std::string_view("MM\0*", 4))) {
    return OpenTiff(bytes);
  }
  return std::unexpected(
      Error::InvalidArgument("not a picture of a decodable format").WithKind(kUnsupportedPicture));
}

}  // namespace tolva::imaging
