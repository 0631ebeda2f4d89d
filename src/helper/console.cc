/*
 * Writes console messages whole: each goes to stdout or stderr under one shared lock and is
 * flushed at once, and a diagnostic gets the log prefix first.
 */
#include "helper/console.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace tolva::helper {
namespace {

// Guards the standard streams so that each message is written whole.
std::mutex console_mutex;

void WriteWhole(FILE* stream, std::string_view text) {
  // The lock covers both fwrite and fflush, so no other thread's message can land between them.
  std::lock_guard lock(console_mutex);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void ConsoleWrite(std::string_view text) { WriteWhole(stdout, text); }

void ConsoleWriteError(std::string_view text) { WriteWhole(stderr, text); }

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

void WriteDiagnostic(std::string_view message) {
  std::string line(kLogPrefix);
  line += ": ";
  line += message;
  line += '\n';
  ConsoleWrite(line);
}

}  // namespace tolva::helper
