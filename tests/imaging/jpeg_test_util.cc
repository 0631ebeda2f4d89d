/*
 * Wraps libjpeg for the tests. MakeJpeg encodes pixels to JPEG bytes in memory, and DecodeJpeg
 * decodes them back to RGB as a reference. WithExifOrientation inserts an EXIF orientation segment
 * after the start marker, and ReadFile loads a whole file. Both libjpeg paths share TestErrors,
 * which turns a fatal libjpeg error into a longjmp back into Encode or Decode and counts warnings
 * instead of printing them. Each public wrapper installs the handler, runs the step that may jump,
 * and then destroys the libjpeg object whether or not the step succeeded.
 */
#include "imaging/jpeg_test_util.h"

#include <csetjmp>
#include <cstdlib>
#include <fstream>
#include <iterator>

// jpeglib.h uses size_t and FILE without declaring them.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace tolva::imaging::testing {

namespace {

// pub must stay the first member, because libjpeg hands back a pointer to it and the handlers cast
// that pointer to TestErrors.
struct TestErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  int warnings;
};

void TestErrorExit(j_common_ptr common) {
  // libjpeg requires error_exit not to return. The jump makes the pending setjmp return 1, so the
  // caller reports failure.
  std::longjmp(reinterpret_cast<TestErrors*>(common->err)->jump, 1);
}

void TestEmitMessage(j_common_ptr common, int level) {
  // Negative levels are warnings and are counted; all other messages are dropped.
  if (level < 0) ++reinterpret_cast<TestErrors*>(common->err)->warnings;
}

void InstallTestErrors(TestErrors* errors) {
  jpeg_std_error(&errors->pub);
  errors->pub.error_exit = TestErrorExit;
  errors->pub.emit_message = TestEmitMessage;
  errors->warnings = 0;
}

struct Encoding {
  jpeg_compress_struct cinfo;
  TestErrors errors;
  unsigned char* buffer;
  unsigned long size;
};

bool Encode(Encoding* e, uint32_t width, uint32_t height, const uint8_t* pixels, TestColour colour,
            bool progressive, bool full_chroma) {
  // setjmp comes first so that a failure anywhere below, even inside jpeg_create_compress, returns
  // here with false. The caller still destroys the object.
  if (setjmp(e->errors.jump)) return false;
  jpeg_create_compress(&e->cinfo);
  // libjpeg allocates and grows the buffer and sets size when compression finishes; MakeJpeg frees
  // the buffer.
  jpeg_mem_dest(&e->cinfo, &e->buffer, &e->size);
  e->cinfo.image_width = width;
  e->cinfo.image_height = height;
  e->cinfo.input_components = colour == TestColour::kRgb ? 3 : colour == TestColour::kGray ? 1 : 4;
  e->cinfo.in_color_space = colour == TestColour::kRgb    ? JCS_RGB
                            : colour == TestColour::kGray ? JCS_GRAYSCALE
                                                          : JCS_CMYK;
  // The input colour space must be set before jpeg_set_defaults, which picks the stored colour
  // space from it.
  jpeg_set_defaults(&e->cinfo);
  // CMYK goes as YCCK with an Adobe marker, as Photoshop writes it.
  if (colour == TestColour::kCmyk) jpeg_set_colorspace(&e->cinfo, JCS_YCCK);
  jpeg_set_quality(&e->cinfo, 95, TRUE);
  // The defaults sample luma at 2x2 and chroma at 1x1. Setting luma to 1x1 stores all components
  // at full size.
  if (full_chroma) e->cinfo.comp_info[0].h_samp_factor = e->cinfo.comp_info[0].v_samp_factor = 1;
  // This comes after the colour space is final, because the progression script depends on the
  // number of components.
  if (progressive) jpeg_simple_progression(&e->cinfo);
  jpeg_start_compress(&e->cinfo, TRUE);
  const size_t stride = size_t{width} * e->cinfo.input_components;
  while (e->cinfo.next_scanline < height) {
    // next_scanline advances with each written row, so it serves as the row index. The const_cast
    // is there only because JSAMPROW is not const.
    JSAMPROW row = const_cast<JSAMPROW>(pixels + e->cinfo.next_scanline * stride);
    jpeg_write_scanlines(&e->cinfo, &row, 1);
  }
  jpeg_finish_compress(&e->cinfo);
  return true;
}

struct Decoding {
  jpeg_decompress_struct cinfo;
  TestErrors errors;
};

bool Decode(Decoding* d, const std::string* jpeg, DecodedJpeg* out) {
  if (setjmp(d->errors.jump)) return false;
  jpeg_create_decompress(&d->cinfo);
  jpeg_mem_src(&d->cinfo, reinterpret_cast<const unsigned char*>(jpeg->data()), jpeg->size());
  jpeg_read_header(&d->cinfo, TRUE);
  // This must be set between reading the header and starting decompression. Grayscale then comes
  // out as three equal channels.
  d->cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d->cinfo);
  out->width = d->cinfo.output_width;
  out->height = d->cinfo.output_height;
  out->progressive = d->cinfo.progressive_mode;
  out->components = d->cinfo.num_components;
  // Records sampling factors for at most three components.
  for (int c = 0; c < d->cinfo.num_components && c < 3; ++c) {
    out->sampling[c][0] = d->cinfo.comp_info[c].h_samp_factor;
    out->sampling[c][1] = d->cinfo.comp_info[c].v_samp_factor;
  }
  out->rgb.resize(size_t{out->width} * out->height * 3);
  while (d->cinfo.output_scanline < d->cinfo.output_height) {
    JSAMPROW row = &out->rgb[size_t{d->cinfo.output_scanline} * out->width * 3];
    jpeg_read_scanlines(&d->cinfo, &row, 1);
  }
  jpeg_finish_decompress(&d->cinfo);
  return true;
}

void PutU16(std::string& s, uint16_t v, bool big_endian) {
  const char a = static_cast<char>(v >> 8), b = static_cast<char>(v & 0xFF);
  s += big_endian ? a : b;
  s += big_endian ? b : a;
}

void PutU32(std::string& s, uint32_t v, bool big_endian) {
  // Big-endian writes the high half first and little-endian the low half first, each half in the
  // same byte order, so PutU32(s, 8, false) appends 08 00 00 00.
  PutU16(s, static_cast<uint16_t>(big_endian ? v >> 16 : v & 0xFFFF), big_endian);
  PutU16(s, static_cast<uint16_t>(big_endian ? v & 0xFFFF : v >> 16), big_endian);
}

}  // namespace

std::string MakeJpeg(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels,
                     TestColour colour, bool progressive, bool full_chroma) {
  // Value-initialised so that buffer is null and size is zero if encoding fails before
  // jpeg_mem_dest; std::free of null does nothing.
  Encoding e{};
  InstallTestErrors(&e.errors);
  e.cinfo.err = &e.errors.pub;
  const bool ok = Encode(&e, width, height, pixels.data(), colour, progressive, full_chroma);
  jpeg_destroy_compress(&e.cinfo);
  std::string jpeg;
  // An empty string signals that encoding failed.
  if (ok) jpeg.assign(reinterpret_cast<const char*>(e.buffer), e.size);
  std::free(e.buffer);
  return jpeg;
}

std::string WithExifOrientation(const std::string& jpeg, uint16_t value, bool big_endian) {
  std::string tiff = big_endian ? "MM" : "II";
  PutU16(tiff, 42, big_endian);
  // IFD0 starts at offset 8, right after the header.
  PutU32(tiff, 8, big_endian);
  PutU16(tiff, 1, big_endian);       // one entry
  PutU16(tiff, 0x0112, big_endian);  // orientation
  PutU16(tiff, 3, big_endian);       // SHORT
  PutU32(tiff, 1, big_endian);
  PutU16(tiff, value, big_endian);
  PutU16(tiff, 0, big_endian);
  PutU32(tiff, 0, big_endian);  // no next IFD
  std::string segment = "\xFF\xE1";
  // The length counts its own two bytes, the 6-byte identifier and the 26-byte TIFF block, giving
  // 34. Segment lengths are big-endian whatever byte order the TIFF uses.
  PutU16(segment, static_cast<uint16_t>(2 + 6 + tiff.size()), true);
  segment += std::string("Exif\0\0", 6) + tiff;
  // The segment goes right after the 2-byte start-of-image marker, ahead of all other segments.
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

DecodedJpeg DecodeJpeg(const std::string& jpeg) {
  Decoding d{};
  InstallTestErrors(&d.errors);
  d.cinfo.err = &d.errors.pub;
  DecodedJpeg out;
  // A warning also counts as failure, so a reference comes only from files libjpeg reads without
  // complaint.
  out.ok = Decode(&d, &jpeg, &out) && d.errors.warnings == 0;
  jpeg_destroy_decompress(&d.cinfo);
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tolva::imaging::testing
