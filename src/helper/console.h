// Console output: every message goes to standard output whole and is
// flushed at once, so that a supervisor reading a pipe sees it as it
// happens. Thread-safe: concurrent messages never interleave.
#ifndef TOLVA_HELPER_CONSOLE_H_
#define TOLVA_HELPER_CONSOLE_H_

#include <string_view>

namespace tolva::helper {

// Writes `text` to standard output and flushes it.
void ConsoleWrite(std::string_view text);

// The name that starts the server's log and diagnostic lines.
inline constexpr std::string_view kLogPrefix = "tolva";

// Writes one diagnostic line, "tolva: <message>", to standard output.
// `message` must not hold a credential.
void WriteDiagnostic(std::string_view message);

// Writes `text` to standard error and flushes it.
void ConsoleWriteError(std::string_view text);

// True when standard output is a terminal, which is when colour is used.
bool StdoutIsTerminal();

}  // namespace tolva::helper

#endif  // TOLVA_HELPER_CONSOLE_H_
