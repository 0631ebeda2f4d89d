// One opener per supported format, called by OpenPicture once the first
// bytes named the format. Each reads the header, checks the size against
// kMaxPicturePixels and returns a decoder positioned at the first row.
#ifndef TOLVA_IMAGING_FORMAT_DECODERS_H_
#define TOLVA_IMAGING_FORMAT_DECODERS_H_

#include <cstdint>
#include <memory>
#include <span>

#include "imaging/picture_decoder.h"

namespace tolva::imaging {

Result<std::unique_ptr<PictureDecoder>> OpenJpeg(std::span<const uint8_t> bytes);
Result<std::unique_ptr<PictureDecoder>> OpenPng(std::span<const uint8_t> bytes);
Result<std::unique_ptr<PictureDecoder>> OpenGif(std::span<const uint8_t> bytes);
Result<std::unique_ptr<PictureDecoder>> OpenBmp(std::span<const uint8_t> bytes);
Result<std::unique_ptr<PictureDecoder>> OpenTiff(std::span<const uint8_t> bytes);

// Checks a header's declared size: both sides at least 1 (else
// kCorruptPicture) and at most kMaxPicturePixels in all (else
// kTooManyPixels). `format` names the format in the message.
Status CheckPictureSize(const char* format, uint64_t width, uint64_t height);

}  // namespace tolva::imaging

#endif  // TOLVA_IMAGING_FORMAT_DECODERS_H_
