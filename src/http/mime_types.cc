#include "http/mime_types.h"

#include <mutex>

#include "helper/ascii.h"
#include "helper/env.h"

namespace tolva::http {
namespace {

// Far above the host table's size (about 70 KB); a larger file is not a
// table of media types.
constexpr size_t kMaxMimeTypesFileSize = 4 << 20;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Splits a line into its whitespace-separated fields, in order.
template <typename Visit>
void ForEachField(std::string_view line, Visit visit) {
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && IsSpace(line[pos])) ++pos;
    const size_t start = pos;
    while (pos < line.size() && !IsSpace(line[pos])) ++pos;
    if (pos > start && !visit(line.substr(start, pos - start))) return;
  }
}

// Whether the parameters of a media type ("; a=b; charset=x") name a charset.
bool HasCharset(std::string_view parameters) {
  return helper::AsciiLower(parameters).find("charset=") != std::string::npos;
}

}  // namespace

MimeTypeTable MimeTypeTable::Builtin() {
  // The types the host's table gives for these extensions, so that a host
  // without the table serves them just as one with it.
  static constexpr struct {
    const char* extension;
    const char* type;
  } kBuiltin[] = {
      {".css", "text/css; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".wasm", "application/wasm"},
      {".webp", "image/webp"},
      {".xml", "application/xml"},
      {".bmp", "image/bmp"},
      {".tif", "image/tiff"},
      {".tiff", "image/tiff"},
      {".ico", "image/vnd.microsoft.icon"},
      {".txt", "text/plain; charset=utf-8"},
  };
  MimeTypeTable table;
  for (const auto& entry : kBuiltin) table.Set(entry.extension, entry.type);
  return table;
}

MimeTypeTable MimeTypeTable::BuiltinWith(std::string_view mime_types_text) {
  MimeTypeTable table = Builtin();
  table.AddMimeTypesText(mime_types_text);
  return table;
}

void MimeTypeTable::AddMimeTypesText(std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    std::string_view media_type;
    ForEachField(line, [&](std::string_view field) {
      if (field.front() == '#') return false;  // the rest of the line is a comment
      if (media_type.empty()) {
        media_type = field;
      } else {
        std::string extension = ".";
        extension += field;
        Set(extension, media_type);
      }
      return true;
    });
  }
}

void MimeTypeTable::Set(std::string_view extension_with_dot, std::string_view media_type) {
  const size_t semicolon = media_type.find(';');
  const std::string_view essence = media_type.substr(0, semicolon);
  const std::string_view parameters =
      semicolon == std::string_view::npos ? std::string_view() : media_type.substr(semicolon);
  // Not a type/subtype pair: a broken line, not worth an entry.
  const size_t slash = essence.find('/');
  if (slash == 0 || slash == std::string_view::npos || slash + 1 == essence.size()) return;

  std::string type = helper::AsciiLower(essence);
  type.append(parameters);
  if (type.starts_with("text/") && !HasCharset(parameters)) type.append("; charset=utf-8");

  exact_[std::string(extension_with_dot)] = type;
  lower_[helper::AsciiLower(extension_with_dot)] = std::move(type);
}

std::string MimeTypeTable::Lookup(std::string_view extension_with_dot) const {
  if (const auto it = exact_.find(std::string(extension_with_dot)); it != exact_.end()) {
    return it->second;
  }
  if (const auto it = lower_.find(helper::AsciiLower(extension_with_dot)); it != lower_.end()) {
    return it->second;
  }
  return "";
}

MimeTypeTable LoadMimeTypeTable(const std::string& path) {
  MimeTypeTable table = MimeTypeTable::Builtin();
  // The host's file, not one under the user's home: the host Env reads it
  // even while a test has installed its own.
  const Result<std::string> text = helper::PosixEnv().ReadFile(path, kMaxMimeTypesFileSize);
  if (text) table.AddMimeTypesText(*text);
  return table;
}

const MimeTypeTable& HostMimeTypes() {
  static std::once_flag once;
  static const MimeTypeTable* table = nullptr;
  // Never destroyed, so that a request still running at exit can use it.
  std::call_once(once, [] { table = new MimeTypeTable(LoadMimeTypeTable(kHostMimeTypesPath)); });
  return *table;
}

std::string ContentTypeByExtension(std::string_view extension_with_dot) {
  return HostMimeTypes().Lookup(extension_with_dot);
}

}  // namespace tolva::http
