// The error manager that the JPEG decoder and encoder give libjpeg. A fatal
// error jumps back to the setjmp frame of the caller; a warning, which
// libjpeg raises for a truncated or corrupt stream before it fills the rest
// of the picture with grey, is counted so that the caller can refuse the
// picture. Nothing is ever printed. One manager per libjpeg object; not
// thread-safe.
//
// A function that calls setjmp on `jump` must hold no C++ object with a
// destructor: longjmp skips destructors.
#ifndef TOLVA_IMAGING_JPEG_ERROR_MANAGER_H_
#define TOLVA_IMAGING_JPEG_ERROR_MANAGER_H_

#include <csetjmp>
#include <string>

// jpeglib.h uses size_t and FILE without declaring them.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace tolva::imaging {

struct JpegErrorManager {
  // First member: libjpeg hands our callbacks a pointer to it, which is
  // then a pointer to the whole manager.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  // Warnings seen since the manager was installed.
  int warnings;
  // The text of the fatal error, or of the first warning.
  char message[JMSG_LENGTH_MAX];
};

// Points `common->err` at `manager`, reset. Call before jpeg_create_*.
void InstallJpegErrorManager(JpegErrorManager& manager, jpeg_common_struct* common);

// Leaves through `manager.jump` with `text` as the message, for our own
// callbacks (the progress monitor) that find the stream unacceptable.
[[noreturn]] void FailJpeg(jpeg_common_struct* common, const char* text);

// The kept message, for an Error's text.
std::string JpegMessage(const JpegErrorManager& manager);

}  // namespace tolva::imaging

#endif  // TOLVA_IMAGING_JPEG_ERROR_MANAGER_H_
