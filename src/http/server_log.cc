/*
 * Formats log records as one JSON object per line and writes them to the console. When stdout is a
 * terminal, the level name is wrapped in a colour escape. Diagnostics skip this format entirely.
 */
#include "http/server_log.h"

#include "helper/console.h"
#include "helper/env.h"
#include "helper/path.h"
#include "json/writer.h"

namespace tolva::http {
namespace {

struct LevelStyle {
  std::string_view name;
  std::string_view colour;  // the escape sequence that starts it
};

LevelStyle StyleOf(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug:
      return {"DEBUG", "\x1b[34m"};
    case LogLevel::kInfo:
      return {"INFO", "\x1b[32m"};
    case LogLevel::kWarn:
      return {"WARN", "\x1b[33m"};
    case LogLevel::kError:
      return {"ERROR", "\x1b[31m"};
    case LogLevel::kPanic:
      return {"PANIC", "\x1b[4;33m"};
    case LogLevel::kFatal:
      return {"FATAL", "\x1b[4;31m"};
  }
  // This is reached only for a value outside the enum, which is logged as INFO without colour.
  return {"INFO", ""};
}

}  // namespace

std::string FormatLogLine(LogLevel level, std::string_view message, std::string_view time_text,
                          std::source_location where, bool colour) {
  const LevelStyle style = StyleOf(level);
  std::string line = "{\"time\":\"";
  line += time_text;
  line += "\",\"level\":\"";
  if (colour) line += style.colour;
  line += style.name;
  if (colour) line += "\x1b[0m";
  line += "\",\"prefix\":\"";
  line += kLogPrefix;
  line += "\",\"file\":";
  // Only the source file's base name is kept. It and the message are JSON-quoted, and the line
  // number is written as a quoted string.
  json::AppendQuoted(helper::BaseName(where.file_name()), line);
  line += ",\"line\":\"";
  line += std::to_string(where.line());
  line += "\",\"message\":";
  json::AppendQuoted(message, line);
  line += "}\n";
  return line;
}

void Log(LogLevel level, std::string_view message, std::source_location where) {
  std::string time_text;
  // The timestamp is RFC 3339 text taken from the current environment's clock.
  helper::AppendRfc3339(helper::CurrentEnv().Now(), time_text);
  helper::ConsoleWrite(FormatLogLine(level, message, time_text, where, helper::StdoutIsTerminal()));
}

void LogDiagnostic(std::string_view message) { helper::WriteDiagnostic(message); }

}  // namespace tolva::http
