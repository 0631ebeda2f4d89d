#include "http/sniff.h"

#include <cstdint>

namespace tolva::http {
namespace {

// Whitespace bytes (0xWS) of the standard.
bool IsWhitespace(unsigned char b) {
  return b == '\t' || b == '\n' || b == '\x0c' || b == '\r' || b == ' ';
}

// Tag-terminating bytes (0xTT) of the standard.
bool IsTagTerminating(unsigned char b) { return b == ' ' || b == '>'; }

// Binary data bytes of the standard; any one of them makes content binary.
bool IsBinaryDataByte(unsigned char b) {
  return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
}

enum class Kind {
  kExact,   // the data starts with `pattern`
  kMasked,  // the data, byte-wise ANDed with `mask`, starts with `pattern`
  kHtml,    // case-insensitive tag after leading whitespace, then a 0xTT byte
};

struct Signature {
  Kind kind;
  std::string_view pattern;
  std::string_view mask;  // kMasked only; as long as the pattern
  bool skip_whitespace;   // kMasked only
  std::string_view content_type;
};

constexpr std::string_view kHtmlType = "text/html; charset=utf-8";

constexpr Signature Html(std::string_view tag) { return {Kind::kHtml, tag, {}, true, kHtmlType}; }
constexpr Signature Exact(std::string_view pattern, std::string_view type) {
  return {Kind::kExact, pattern, {}, false, type};
}
constexpr Signature Masked(std::string_view pattern, std::string_view mask, std::string_view type,
                           bool skip_whitespace = false) {
  return {Kind::kMasked, pattern, mask, skip_whitespace, type};
}

using namespace std::string_view_literals;

// In the order of the standard: the first match wins. Patterns with NUL
// bytes are written with the sv suffix so that their length includes them.
constexpr Signature kSignatures[] = {
    Html("<!DOCTYPE HTML"),
    Html("<HTML"),
    Html("<HEAD"),
    Html("<SCRIPT"),
    Html("<IFRAME"),
    Html("<H1"),
    Html("<DIV"),
    Html("<FONT"),
    Html("<TABLE"),
    Html("<A"),
    Html("<STYLE"),
    Html("<TITLE"),
    Html("<B"),
    Html("<BODY"),
    Html("<BR"),
    Html("<P"),
    Html("<!--"),
    Masked("<?xml", "\xFF\xFF\xFF\xFF\xFF", "text/xml; charset=utf-8", /*skip_whitespace=*/true),
    Exact("%PDF-", "application/pdf"),
    Exact("%!PS-Adobe-", "application/postscript"),

    // Byte order marks.
    Masked("\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16be"),
    Masked("\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16le"),
    Exact("\xEF\xBB\xBF", "text/plain; charset=utf-8"),

    // Images.
    Exact("\x00\x00\x01\x00"sv, "image/x-icon"),
    Exact("\x00\x00\x02\x00"sv, "image/x-icon"),
    Exact("BM", "image/bmp"),
    Exact("GIF87a", "image/gif"),
    Exact("GIF89a", "image/gif"),
    Masked("RIFF\x00\x00\x00\x00WEBPVP"sv,
           "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"),
    Exact("\x89PNG\x0D\x0A\x1A\x0A", "image/png"),
    Exact("\xFF\xD8\xFF", "image/jpeg"),

    // Audio and video, in the standard's order; MP4 is checked by its box
    // structure in DetectContentType, just after this group.
    Exact(".snd", "audio/basic"),
    Masked("FORM\x00\x00\x00\x00"
           "AIFF"sv,
           "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"),
    Exact("ID3", "audio/mpeg"),
    Exact("OggS\x00"sv, "application/ogg"),
    Exact("MThd\x00\x00\x00\x06"sv, "audio/midi"),
    Masked("RIFF\x00\x00\x00\x00"
           "AVI "sv,
           "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"),
    Masked("RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
           "audio/wave"),
};

// Fonts, archives and WebAssembly: after the MP4 and WebM checks.
constexpr Signature kLateSignatures[] = {
    Exact("\x1A\x45\xDF\xA3", "video/webm"),

    // Embedded OpenType: any 34 bytes, then "LP".
    Masked(std::string_view(
               "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0LP", 36),
           std::string_view("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
                            "\xFF\xFF",
                            36),
           "application/vnd.ms-fontobject"),
    Exact("\x00\x01\x00\x00"sv, "font/ttf"),
    Exact("OTTO", "font/otf"),
    Exact("ttcf", "font/collection"),
    Exact("wOFF", "font/woff"),
    Exact("wOF2", "font/woff2"),

    Exact("\x1F\x8B\x08", "application/x-gzip"),
    Exact("PK\x03\x04", "application/zip"),
    // RAR's own documented signatures (1.5 to 4.0, and 5 on), which the
    // sniffing table gets wrong.
    Exact("Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"),
    Exact("Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"),
    Exact("\x00\x61\x73\x6D"sv, "application/wasm"),
};

bool Matches(const Signature& sig, std::string_view data, size_t first_non_whitespace) {
  switch (sig.kind) {
    case Kind::kExact:
      return data.starts_with(sig.pattern);
    case Kind::kMasked: {
      if (sig.skip_whitespace) data.remove_prefix(first_non_whitespace);
      if (data.size() < sig.pattern.size()) return false;
      for (size_t i = 0; i < sig.pattern.size(); ++i) {
        const auto masked = static_cast<unsigned char>(data[i] & sig.mask[i]);
        if (masked != static_cast<unsigned char>(sig.pattern[i])) return false;
      }
      return true;
    }
    case Kind::kHtml: {
      data.remove_prefix(first_non_whitespace);
      // The tag must be followed by a terminating byte, so one more is needed.
      if (data.size() < sig.pattern.size() + 1) return false;
      for (size_t i = 0; i < sig.pattern.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(data[i]);
        const char p = sig.pattern[i];
        if (p >= 'A' && p <= 'Z') b &= 0xDF;  // fold letters to upper case
        if (b != static_cast<unsigned char>(p)) return false;
      }
      return IsTagTerminating(static_cast<unsigned char>(data[sig.pattern.size()]));
    }
  }
  return false;
}

uint32_t BigEndian32(std::string_view bytes) {
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[0])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[3]));
}

// The standard's MP4 rule: an "ftyp" box that lies wholly within the data
// and names a brand starting with "mp4" (the major brand or a compatible
// one; the four bytes of the minor version at offset 12 do not count).
bool IsMp4(std::string_view data) {
  if (data.size() < 12) return false;
  const uint32_t box_size = BigEndian32(data);
  if (box_size > data.size() || box_size % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  for (size_t offset = 8; offset < box_size; offset += 4) {
    if (offset == 12) continue;
    if (data.substr(offset, 3) == "mp4") return true;
  }
  return false;
}

}  // namespace

std::string_view DetectContentType(std::string_view first_bytes) {
  const std::string_view data = first_bytes.substr(0, kSniffLength);
  size_t first_non_whitespace = 0;
  while (first_non_whitespace < data.size() &&
         IsWhitespace(static_cast<unsigned char>(data[first_non_whitespace]))) {
    ++first_non_whitespace;
  }

  for (const Signature& sig : kSignatures) {
    if (Matches(sig, data, first_non_whitespace)) return sig.content_type;
  }
  if (IsMp4(data)) return "video/mp4";
  for (const Signature& sig : kLateSignatures) {
    if (Matches(sig, data, first_non_whitespace)) return sig.content_type;
  }

  // Text unless a binary data byte follows the leading whitespace.
  for (const char c : data.substr(first_non_whitespace)) {
    if (IsBinaryDataByte(static_cast<unsigned char>(c))) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace tolva::http
