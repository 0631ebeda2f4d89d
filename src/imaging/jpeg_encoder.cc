// EncodeJpeg (declared in thumbnail.h): libjpeg-turbo compression to memory.
// The setjmp frames hold no C++ object with a destructor; the buffer that
// libjpeg fills lives in a plain struct so that it can be freed after a
// jump as well.
#include <csetjmp>
#include <cstdlib>
#include <string>

#include "imaging/jpeg_error_manager.h"
#include "imaging/thumbnail.h"

namespace tolva::imaging {

namespace {

struct Compression {
  jpeg_compress_struct cinfo;
  JpegErrorManager errors;
  unsigned char* buffer;  // malloc'ed by libjpeg
  unsigned long size;
};

// Compresses `picture` into c->buffer; false after a libjpeg error.
bool Compress(Compression* c, const RgbPicture* picture, int quality) {
  if (setjmp(c->errors.jump)) return false;
  jpeg_create_compress(&c->cinfo);
  jpeg_mem_dest(&c->cinfo, &c->buffer, &c->size);
  c->cinfo.image_width = picture->width;
  c->cinfo.image_height = picture->height;
  c->cinfo.input_components = 3;
  c->cinfo.in_color_space = JCS_RGB;
  // The defaults are YCbCr with luma sampled 2x2 (4:2:0), the standard
  // Huffman tables and the integer DCT.
  jpeg_set_defaults(&c->cinfo);
  jpeg_set_quality(&c->cinfo, quality, TRUE);
  jpeg_start_compress(&c->cinfo, TRUE);
  const size_t stride = size_t{picture->width} * 3;
  while (c->cinfo.next_scanline < c->cinfo.image_height) {
    // libjpeg takes non-const rows but only reads them.
    JSAMPROW row = const_cast<JSAMPROW>(picture->rgb.data() + c->cinfo.next_scanline * stride);
    jpeg_write_scanlines(&c->cinfo, &row, 1);
  }
  jpeg_finish_compress(&c->cinfo);
  return true;
}

}  // namespace

Result<std::string> EncodeJpeg(const RgbPicture& picture, int quality) {
  if (picture.width == 0 || picture.height == 0 || picture.width > kMaxJpegSide ||
      picture.height > kMaxJpegSide ||
      picture.rgb.size() != size_t{picture.width} * picture.height * 3 || quality < 1 ||
      quality > 100) {
    return std::unexpected(
        Error::InvalidArgument("JPEG: no picture to encode at quality " + std::to_string(quality)));
  }
  Compression c{};
  InstallJpegErrorManager(c.errors, reinterpret_cast<jpeg_common_struct*>(&c.cinfo));
  const bool ok = Compress(&c, &picture, quality);
  jpeg_destroy_compress(&c.cinfo);
  Result<std::string> jpeg;
  if (ok) {
    jpeg = std::string(reinterpret_cast<const char*>(c.buffer), c.size);
  } else {
    jpeg = std::unexpected(Error::Internal("JPEG encoding: " + JpegMessage(c.errors)));
  }
  std::free(c.buffer);
  return jpeg;
}

}  // namespace tolva::imaging
