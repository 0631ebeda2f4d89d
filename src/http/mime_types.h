// Media types by file-name extension: the host's table (/etc/mime.types, from
// Debian's media-types package) over a small built-in table that stands in
// for it when the host has none.
//
// A MimeTypeTable is a value; const access is thread-safe. The host table is
// built once, on first use, and never changes afterwards.
#ifndef TOLVA_HTTP_MIME_TYPES_H_
#define TOLVA_HTTP_MIME_TYPES_H_

#include <string>
#include <string_view>
#include <unordered_map>

namespace tolva::http {

// Where the host keeps its table.
inline constexpr char kHostMimeTypesPath[] = "/etc/mime.types";

class MimeTypeTable {
 public:
  // An empty table.
  MimeTypeTable() = default;

  // The built-in table alone: the types a web front end and a picture
  // library need (.css .gif .htm .html .jpeg .jpg .js .json .mjs .pdf .png
  // .svg .wasm .webp .xml .bmp .tif .tiff .ico .txt).
  static MimeTypeTable Builtin();

  // The built-in table with the entries of `mime_types_text` (the format of
  // /etc/mime.types) laid over it.
  static MimeTypeTable BuiltinWith(std::string_view mime_types_text);

  // Adds the entries of text in the mime.types format: per line a media type
  // and the extensions, without dots, that map to it; '#' starts a comment.
  // An entry replaces an earlier one for the same extension.
  void AddMimeTypesText(std::string_view text);

  // Maps `extension_with_dot` (".png") to `media_type`. A text type without a
  // charset parameter gets "; charset=utf-8", since everything we serve as
  // text is UTF-8; the type itself is lower-cased.
  void Set(std::string_view extension_with_dot, std::string_view media_type);

  // The media type of `extension_with_dot`: the extension as written first,
  // then lower-cased (ASCII letters). Returns "" when neither is known.
  std::string Lookup(std::string_view extension_with_dot) const;

 private:
  std::unordered_map<std::string, std::string> exact_;
  std::unordered_map<std::string, std::string> lower_;
};

// The built-in table with the file at `path` laid over it; a missing,
// unreadable or oversized file leaves the built-in table alone.
MimeTypeTable LoadMimeTypeTable(const std::string& path);

// The host table, LoadMimeTypeTable(kHostMimeTypesPath), read on the first
// call. Thread-safe.
const MimeTypeTable& HostMimeTypes();

// HostMimeTypes().Lookup(extension_with_dot): the media type of a file-name
// extension such as ".png", or "" when the host table does not know it.
std::string ContentTypeByExtension(std::string_view extension_with_dot);

}  // namespace tolva::http

#endif  // TOLVA_HTTP_MIME_TYPES_H_
