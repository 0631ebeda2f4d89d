/*
 * Implements Context's answer writers. Each one goes through WriteHeader, which sets the status
 * once and commits the response, so the first writer's status wins and later ones only log a
 * warning.
 */
#include "http/context.h"

#include "http/error_message.h"
#include "http/server_log.h"
#include "json/writer.h"

namespace tolva::http {

std::string_view Context::Param(std::string_view name) const {
  // A linear search: with duplicate names the first wins, and a missing parameter is
  // indistinguishable from an empty one.
  for (const auto& [key, value] : params_) {
    if (key == name) return value;
  }
  return "";
}

bool Context::WriteHeader(unsigned status) {
  if (response_.committed) {
    Log(LogLevel::kWarn, "response already committed");
    return false;
  }
  response_.status = status;
  response_.committed = true;
  // A 204 has no body to compress, so the gzip encoding set up earlier is dropped.
  if (status == 204 && response_.gzip) {
    response_.headers.Del("Content-Encoding");
    response_.gzip = false;
  }
  return true;
}

HandlerResult Context::WriteJsonText(unsigned status, std::string text) {
  // A handler's own Content-Type stands; this runs even when the response is already committed.
  if (!response_.headers.Has("Content-Type")) {
    response_.headers.Set("Content-Type", std::string(kJsonContentType));
  }
  if (!WriteHeader(status)) return {};
  text += '\n';
  // 204 and 304 never carry a body; other bodies are appended to, not replaced.
  if (status != 204 && status != 304) response_.body += text;
  return {};
}

HandlerResult Context::ErrorAnswer(unsigned status, std::string_view text) {
  return JSON(status, ErrorMessage{std::string(text)});
}

HandlerResult Context::JSONString(unsigned status, std::string_view text) {
  std::string encoded;
  json::AppendQuoted(text, encoded);
  return WriteJsonText(status, std::move(encoded));
}

HandlerResult Context::NoContent(unsigned status) {
  // The refusal is ignored, so NoContent never fails, which the chain relies on.
  WriteHeader(status);
  return {};
}

}  // namespace tolva::http
