/*
 * Decodes quoted-printable text one '\n'-terminated line at a time. Each line loses its trailing
 * blanks. A '=' left at its end is a soft break that joins it to the next line; otherwise its CR
 * LF or LF end is put back before escapes are decoded. Bytes of 0x80 and above pass through
 * unchanged.
 */
#include "http/quoted_printable.h"

#include <cstdio>
#include <utility>

#include "helper/ascii.h"

namespace tolva::http {
namespace {

constexpr size_t npos = std::string_view::npos;

std::unexpected<Error> Invalid(std::string message) {
  return std::unexpected(Error::InvalidArgument(std::move(message)));
}

}  // namespace

Result<std::string> DecodeQuotedPrintable(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t pos = 0;
  while (pos < in.size()) {
    const size_t newline = in.find('\n', pos);
    const bool at_eof = newline == npos;
    // The slice runs through its '\n', so pos moves past the line end; on the last line without
    // one it takes the rest.
    const std::string_view whole = in.substr(pos, at_eof ? npos : newline + 1 - pos);
    pos += whole.size();
    std::string_view line = whole;
    // Spaces, tabs, CR and LF are stripped together, so "a \r\n" becomes "a" and the line end is
    // restored from `whole` below.
    while (!line.empty() && std::string_view(" \t\r\n").find(line.back()) != npos) {
      line.remove_suffix(1);
    }
    std::string_view line_end;
    if (line.ends_with('=')) {
      const std::string_view dropped = whole.substr(line.size());
      line.remove_suffix(1);
      // "ab=" at the end of input is a final soft break that drops the '='; "a= \n" is refused,
      // because the dropped bytes begin with a blank rather than a line end.
      const bool final_soft_break = dropped.empty() && !line.empty() && at_eof;
      if (!dropped.starts_with('\n') && !dropped.starts_with("\r\n") && !final_soft_break) {
        return Invalid("quotedprintable: invalid bytes after =: " +
                       helper::PrintableQuote(dropped));
      }
    } else if (whole.ends_with("\r\n")) {
      line_end = "\r\n";
    } else if (whole.ends_with('\n')) {
      line_end = "\n";
    }
    // An escape may reach into the line end ("=4\r\n"), so bytes are read
    // from the line and then its end.
    const size_t length = line.size() + line_end.size();
    // Escapes see past the line into its restored end.
    auto at = [&](size_t i) { return i < line.size() ? line[i] : line_end[i - line.size()]; };
    for (size_t i = 0; i < length; ++i) {
      const char c = at(i);
      const auto byte = static_cast<unsigned char>(c);
      if (c == '=') {
        // Trace for "=4\r\n": line "=4", line_end "\r\n", length 4; at i=0, after is 3, high is 4,
        // low of '\r' is -1, and at(1) is '4', so a literal '=' is written and "4\r\n" follows.
        const size_t after = length - i - 1;  // bytes after the '='
        const int high = after >= 2 ? helper::HexDigitValue(at(i + 1)) : -1;
        const int low = after >= 2 ? helper::HexDigitValue(at(i + 2)) : -1;
        if (high >= 0 && low >= 0) {
          out += static_cast<char>(high * 16 + low);
          i += 2;
          continue;
        }
        // A '=' followed by CR or LF that is not a soft break is refused below.
        if (after >= 1 && at(i + 1) != '\r' && at(i + 1) != '\n') {
          out += '=';
          continue;
        }
        if (after < 2) return Invalid("quotedprintable: unexpected EOF");
        char bad[8];
        std::snprintf(bad, sizeof bad, "0x%02x", static_cast<unsigned char>(at(i + 1)));
        return Invalid(std::string("quotedprintable: invalid hex byte ") + bad);
      }
      // Control bytes other than tab, CR and LF, and DEL (0x7f), must be escaped.
      if (c != '\t' && c != '\r' && c != '\n' && byte < 0x80 && (byte < 0x20 || byte > 0x7e)) {
        char bad[8];
        std::snprintf(bad, sizeof bad, "0x%02x", byte);
        return Invalid(std::string("quotedprintable: invalid unescaped byte ") + bad + " in body");
      }
      out += c;
    }
  }
  return out;
}

}  // namespace tolva::http
