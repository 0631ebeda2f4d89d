/*
 * Installs callbacks that keep libjpeg's messages in the JpegErrorManager instead of printing
 * them. A fatal error formats its text and longjmps to the caller's setjmp, and a warning is
 * counted with its first text kept. FailJpeg lets our own callbacks leave the same way.
 */
#include "imaging/jpeg_error_manager.h"

#include <cstring>

namespace tolva::imaging {

namespace {

JpegErrorManager* ManagerOf(jpeg_common_struct* common) {
  // Valid because pub is the manager's first member and InstallJpegErrorManager set common->err to
  // &manager.pub.
  return reinterpret_cast<JpegErrorManager*>(common->err);
}

[[noreturn]] void ErrorExit(jpeg_common_struct* common) {
  JpegErrorManager* manager = ManagerOf(common);
  manager->pub.format_message(common, manager->message);
  std::longjmp(manager->jump, 1);
}

void EmitMessage(jpeg_common_struct* common, int level) {
  // Levels 0 and up are trace messages; only -1 is a warning.
  if (level >= 0) return;
  JpegErrorManager* manager = ManagerOf(common);
  if (manager->warnings++ == 0) manager->pub.format_message(common, manager->message);
}

// libjpeg's default prints to stderr; a server's console is not for that.
void OutputMessage(jpeg_common_struct*) {}

}  // namespace

void InstallJpegErrorManager(JpegErrorManager& manager, jpeg_common_struct* common) {
  jpeg_std_error(&manager.pub);
  manager.pub.error_exit = ErrorExit;
  manager.pub.emit_message = EmitMessage;
  manager.pub.output_message = OutputMessage;
  manager.warnings = 0;
  manager.message[0] = '\0';
  common->err = &manager.pub;
}

void FailJpeg(jpeg_common_struct* common, const char* text) {
  JpegErrorManager* manager = ManagerOf(common);
  // strncpy leaves a text that fills the buffer unterminated, hence the explicit terminator.
  std::strncpy(manager->message, text, sizeof manager->message - 1);
  manager->message[sizeof manager->message - 1] = '\0';
  std::longjmp(manager->jump, 1);
}

std::string JpegMessage(const JpegErrorManager& manager) { return manager.message; }

}  // namespace tolva::imaging
