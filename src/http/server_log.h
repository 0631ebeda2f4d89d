// The HTTP layer's log: one JSON object per line on standard output, with
// the members time, level, prefix, file, line and message in that order.
// Level names are coloured only when standard output is a terminal. Every
// level is printed. Thread-safe: lines never interleave.
#ifndef TOLVA_HTTP_SERVER_LOG_H_
#define TOLVA_HTTP_SERVER_LOG_H_

#include <source_location>
#include <string>
#include <string_view>

#include "helper/console.h"

namespace tolva::http {

enum class LogLevel { kDebug, kInfo, kWarn, kError, kPanic, kFatal };

// The component name in log lines and before diagnostics.
using helper::kLogPrefix;

// Builds one log line (with its line feed) for the given moment's text.
std::string FormatLogLine(LogLevel level, std::string_view message, std::string_view time_text,
                          std::source_location where, bool colour);

void Log(LogLevel level, std::string_view message,
         std::source_location where = std::source_location::current());

// The server's own diagnostics: "tolva: message", no time stamp.
void LogDiagnostic(std::string_view message);

}  // namespace tolva::http

#endif  // TOLVA_HTTP_SERVER_LOG_H_
