#include "http/multipart.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "helper/env.h"
#include "helper/path.h"
#include "helper/secure_random.h"

namespace tolva::http {
namespace {

constexpr size_t kMaxBoundaryLength = 70;  // RFC 2046, section 5.1.1
constexpr std::string_view kNotMultipart = "request Content-Type isn't multipart/form-data";
constexpr size_t npos = std::string_view::npos;

std::unexpected<Error> Invalid(std::string message) {
  return std::unexpected(Error::InvalidArgument(std::move(message)));
}

bool IsTSpecial(char c) { return std::string_view("()<>@,;:\\\"/[]?=").find(c) != npos; }

bool IsTokenChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > 0x20 && byte < 0x7f && !IsTSpecial(c);
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view TrimLeftSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimSpace(std::string_view s) {
  s = TrimLeftSpace(s);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view s) {
  std::string lower(s);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// A short printable rendering of input bytes for error messages; long input
// is cut, so that an error never echoes a whole upload.
std::string Quote(std::string_view s) {
  constexpr size_t kMaxQuoted = 64;
  std::string quoted = "\"";
  for (size_t i = 0; i < s.size() && i < kMaxQuoted; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c == '\r') {
      quoted += "\\r";
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (c >= 0x20 && c < 0x7f) {
      quoted += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      quoted += hex;
    }
  }
  quoted += '"';
  if (s.size() > kMaxQuoted) quoted += "...";
  return quoted;
}

// ---- Media types (RFC 2045 section 5.1, RFC 2183, RFC 2231) ----

struct MediaType {
  std::string type;  // lower case: "multipart/form-data", "form-data"
  std::map<std::string, std::string, std::less<>> params;  // names in lower case
};

// Takes the longest token at the front of `*v`; "" (and `*v` unchanged) when
// there is none.
std::string_view ConsumeToken(std::string_view* v) {
  size_t end = 0;
  while (end < v->size() && IsTokenChar((*v)[end])) ++end;
  const std::string_view token = v->substr(0, end);
  v->remove_prefix(end);
  return token;
}

// Takes a token or a quoted-string from the front of `*v`. A backslash
// escapes only a tspecial; before anything else it is a literal backslash,
// as browsers send Windows paths ("C:\dir\a.png") unescaped.
bool ConsumeValue(std::string_view* v, std::string* value) {
  if (v->empty()) return false;
  if (v->front() != '"') {
    *value = ConsumeToken(v);
    return !value->empty();
  }
  std::string unquoted;
  for (size_t i = 1; i < v->size(); ++i) {
    const char c = (*v)[i];
    if (c == '"') {
      *value = std::move(unquoted);
      v->remove_prefix(i + 1);
      return true;
    }
    if (c == '\\' && i + 1 < v->size() && IsTSpecial((*v)[i + 1])) {
      unquoted += (*v)[++i];
    } else if (c == '\r' || c == '\n') {
      return false;
    } else {
      unquoted += c;
    }
  }
  return false;  // no closing quote
}

// Takes "; name=value" from the front of `*v`; false (and `*v` unchanged)
// when it is not there.
bool ConsumeMediaParam(std::string_view* v, std::string* name, std::string* value) {
  std::string_view rest = TrimLeftSpace(*v);
  if (!rest.starts_with(';')) return false;
  rest = TrimLeftSpace(rest.substr(1));
  *name = LowerAscii(ConsumeToken(&rest));
  if (name->empty()) return false;
  rest = TrimLeftSpace(rest);
  if (!rest.starts_with('=')) return false;
  rest = TrimLeftSpace(rest.substr(1));
  if (!ConsumeValue(&rest, value)) return false;
  *v = rest;
  return true;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// "%41b" gives "Ab"; nullopt when a '%' is not followed by two hex digits.
std::optional<std::string> PercentHexUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return std::nullopt;
    out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
    i += 2;
  }
  return out;
}

// RFC 2231 extended value "charset'language'percent-encoded"; only UTF-8
// and US-ASCII are understood, as nothing here converts charsets.
std::optional<std::string> Decode2231(std::string_view v) {
  const size_t first = v.find('\'');
  if (first == npos) return std::nullopt;
  const size_t second = v.find('\'', first + 1);
  if (second == npos) return std::nullopt;
  const std::string charset = LowerAscii(v.substr(0, first));
  if (charset != "utf-8" && charset != "us-ascii") return std::nullopt;
  return PercentHexUnescape(v.substr(second + 1));
}

Status CheckMediaType(std::string_view type) {
  std::string_view rest = type;
  if (ConsumeToken(&rest).empty()) return Invalid("mime: no media type");
  if (rest.empty()) return OkStatus();  // a disposition such as "form-data"
  if (!rest.starts_with('/')) return Invalid("mime: expected slash after first token");
  rest.remove_prefix(1);
  if (ConsumeToken(&rest).empty()) return Invalid("mime: expected token after slash");
  if (!rest.empty()) return Invalid("mime: unexpected content after media subtype");
  return OkStatus();
}

// Parses a Content-Type or Content-Disposition value. Parameters named with
// a '*' (RFC 2231 "name*" and continuations "name*0", "name*1*") are
// assembled and replace the plain parameter of the same name.
Result<MediaType> ParseMediaType(std::string_view v) {
  const std::string_view base = v.substr(0, v.find(';'));
  MediaType media;
  media.type = LowerAscii(TrimSpace(base));
  if (auto checked = CheckMediaType(media.type); !checked) return std::unexpected(checked.error());

  // Base name -> full parameter name -> raw value.
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> starred;
  v.remove_prefix(base.size());
  while (!(v = TrimLeftSpace(v)).empty()) {
    std::string name;
    std::string value;
    if (!ConsumeMediaParam(&v, &name, &value)) {
      if (TrimSpace(v) == ";") break;  // a trailing semicolon is tolerated
      return Invalid("mime: invalid media parameter");
    }
    const size_t star = name.find('*');
    auto& params = star == npos ? media.params : starred[name.substr(0, star)];
    const auto [it, inserted] = params.try_emplace(name, value);
    if (!inserted && it->second != value) return Invalid("mime: duplicate parameter name");
  }

  for (const auto& [key, pieces] : starred) {
    if (const auto whole = pieces.find(key + "*"); whole != pieces.end()) {
      if (auto decoded = Decode2231(whole->second)) media.params[key] = std::move(*decoded);
      continue;
    }
    std::string joined;
    bool found = false;
    // Each round needs a piece of its own, so this ends within pieces.size() rounds.
    for (size_t n = 0;; ++n) {
      const std::string plain = key + "*" + std::to_string(n);
      if (const auto it = pieces.find(plain); it != pieces.end()) {
        found = true;
        joined += it->second;
        continue;
      }
      const auto it = pieces.find(plain + "*");
      if (it == pieces.end()) break;
      found = true;
      const auto decoded = n == 0 ? Decode2231(it->second) : PercentHexUnescape(it->second);
      if (decoded) joined += *decoded;
    }
    if (found) media.params[key] = std::move(joined);
  }
  return media;
}

// ---- Part headers (RFC 5322 header block as MIME uses it) ----

struct Header {
  std::string name;  // as sent
  std::string value;
};
using HeaderList = std::vector<Header>;

// The first value of the header `name` (case-insensitive), "" when absent.
std::string_view HeaderValue(const HeaderList& headers, std::string_view name) {
  for (const Header& header : headers) {
    if (EqualsIgnoreCase(header.name, name)) return header.value;
  }
  return {};
}

// The line at `*pos` without its "\n" or "\r\n"; moves `*pos` past it.
std::string_view TakeLine(std::string_view text, size_t* pos) {
  const size_t newline = text.find('\n', *pos);
  const size_t end = newline == npos ? text.size() : newline;
  std::string_view line = text.substr(*pos, end - *pos);
  *pos = newline == npos ? text.size() : newline + 1;
  if (newline != npos && line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string_view TrimHeaderSpace(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsHeaderNameByte(char c) {
  // A token (RFC 7230 tchar); a space is let through as lenient readers do,
  // the name then matches no header this reader looks for.
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~ ").find(c) != npos;
}

bool IsHeaderValueByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == '\t' || (byte >= 0x20 && byte != 0x7f);
}

// Reads the header block at `*pos` up to and including its empty line.
// Lines that begin with a space or tab continue the header before them.
Result<HeaderList> ReadHeaderBlock(std::string_view text, size_t* pos) {
  HeaderList headers;
  if (*pos < text.size() && (text[*pos] == ' ' || text[*pos] == '\t')) {
    return Invalid("malformed MIME header initial line: " + Quote(TakeLine(text, pos)));
  }
  for (;;) {
    if (*pos >= text.size()) return Invalid("multipart: unexpected EOF in part headers");
    const std::string_view first = TakeLine(text, pos);
    if (first.empty()) return headers;
    if (first.find(':') == npos) {
      return Invalid("malformed MIME header: missing colon: " + Quote(first));
    }
    std::string line(TrimHeaderSpace(first));
    while (*pos < text.size() && (text[*pos] == ' ' || text[*pos] == '\t')) {
      while (*pos < text.size() && (text[*pos] == ' ' || text[*pos] == '\t')) ++*pos;
      if (*pos >= text.size()) break;
      line += ' ';
      line += TrimHeaderSpace(TakeLine(text, pos));
    }
    const size_t colon = line.find(':');
    const std::string_view name = std::string_view(line).substr(0, colon);
    std::string_view value = std::string_view(line).substr(colon + 1);
    bool valid = !name.empty();
    for (const char c : name) valid = valid && IsHeaderNameByte(c);
    for (const char c : value) valid = valid && IsHeaderValueByte(c);
    if (!valid) return Invalid("malformed MIME header line: " + Quote(line));
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
      value.remove_prefix(1);
    }
    headers.push_back({std::string(name), std::string(value)});
  }
}

// ---- Quoted-printable (RFC 2045 section 6.7) ----

// Decodes with the leniencies of common readers: "=\n" is a soft line break
// too, bare CR and LF pass through, a final '=' is dropped, and '=' not
// followed by two hex digits within a line stands for itself. Trailing
// blanks of each line are dropped, as the encoding requires.
Result<std::string> DecodeQuotedPrintable(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t pos = 0;
  while (pos < in.size()) {
    const size_t newline = in.find('\n', pos);
    const bool at_eof = newline == npos;
    const std::string_view whole = in.substr(pos, at_eof ? npos : newline + 1 - pos);
    pos += whole.size();
    std::string_view line = whole;
    while (!line.empty() && std::string_view(" \t\r\n").find(line.back()) != npos) {
      line.remove_suffix(1);
    }
    std::string_view line_end;
    if (line.ends_with('=')) {
      const std::string_view dropped = whole.substr(line.size());
      line.remove_suffix(1);
      const bool final_soft_break = dropped.empty() && !line.empty() && at_eof;
      if (!dropped.starts_with('\n') && !dropped.starts_with("\r\n") && !final_soft_break) {
        return Invalid("quotedprintable: invalid bytes after =: " + Quote(dropped));
      }
    } else if (whole.ends_with("\r\n")) {
      line_end = "\r\n";
    } else if (whole.ends_with('\n')) {
      line_end = "\n";
    }
    // An escape may reach into the line end ("=4\r\n"), so bytes are read
    // from the line and then its end.
    const size_t length = line.size() + line_end.size();
    auto at = [&](size_t i) { return i < line.size() ? line[i] : line_end[i - line.size()]; };
    for (size_t i = 0; i < length; ++i) {
      const char c = at(i);
      const auto byte = static_cast<unsigned char>(c);
      if (c == '=') {
        const size_t after = length - i - 1;  // bytes after the '='
        if (after >= 2 && IsHex(at(i + 1)) && IsHex(at(i + 2))) {
          out += static_cast<char>(HexValue(at(i + 1)) * 16 + HexValue(at(i + 2)));
          i += 2;
          continue;
        }
        if (after >= 1 && at(i + 1) != '\r' && at(i + 1) != '\n') {
          out += '=';
          continue;
        }
        if (after < 2) return Invalid("quotedprintable: unexpected EOF");
        char bad[8];
        std::snprintf(bad, sizeof bad, "0x%02x", static_cast<unsigned char>(at(i + 1)));
        return Invalid(std::string("quotedprintable: invalid hex byte ") + bad);
      }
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

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

// ---- The reader ----

// Reads one body from front to back; every step moves forward, so the work
// is linear in the body size. Not copyable: the delimiter views point into
// `delimiter_`.
class MultipartReader {
 public:
  MultipartReader(std::string_view body, std::string_view boundary, const MultipartOptions& options)
      : body_(body),
        options_(options),
        delimiter_("\r\n--" + std::string(boundary) + "--"),
        value_limit_(SaturatingAdd(options.max_memory, options.extra_value_memory)) {
    const std::string_view d = delimiter_;
    nl_ = d.substr(0, 2);
    nl_dash_boundary_ = d.substr(0, d.size() - 2);
    dash_boundary_dash_ = d.substr(2);
    dash_boundary_ = d.substr(2, d.size() - 4);
  }
  MultipartReader(const MultipartReader&) = delete;
  MultipartReader& operator=(const MultipartReader&) = delete;

  Result<MultipartForm> Read() {
    for (;;) {
      const auto more = NextPart();
      if (!more) return std::unexpected(more.error());
      if (!*more) return std::move(form_);
      const auto headers = ReadHeaderBlock(body_, &pos_);
      if (!headers) return std::unexpected(headers.error());
      const std::optional<size_t> end = FindPartEnd(pos_);
      if (!end) return Invalid("multipart: unexpected EOF in part body");
      const std::string_view content = body_.substr(pos_, *end - pos_);
      pos_ = *end;
      if (auto added = AddPart(*headers, content); !added) return std::unexpected(added.error());
    }
  }

 private:
  // Moves past the delimiter line that opens the next part: true when there
  // is one, false at the close delimiter. The preamble before the first
  // delimiter is skipped; after a part only its line break may come first.
  Result<bool> NextPart() {
    bool expect_new_part = false;
    for (;;) {
      const size_t newline = body_.find('\n', pos_);
      const bool at_eof = newline == npos;
      const std::string_view line = body_.substr(pos_, at_eof ? npos : newline + 1 - pos_);
      pos_ += line.size();
      if (at_eof) {
        if (IsCloseDelimiterLine(line)) return false;
        return Invalid("multipart: NextPart: EOF");
      }
      if (IsDelimiterLine(line)) {
        ++parts_read_;
        return true;
      }
      if (IsCloseDelimiterLine(line)) return false;
      if (expect_new_part) {
        return Invalid("multipart: expecting a new Part; got line " + Quote(line));
      }
      if (parts_read_ == 0) continue;  // preamble
      if (line == nl_) {
        expect_new_part = true;
        continue;
      }
      return Invalid("multipart: unexpected line in Next(): " + Quote(line));
    }
  }

  static std::string_view SkipTransportPadding(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
  }

  // "--boundary", padding, line end. A first delimiter line that ends in a
  // bare LF switches the reader to bare LF line ends for the whole body.
  bool IsDelimiterLine(std::string_view line) {
    if (!line.starts_with(dash_boundary_)) return false;
    const std::string_view rest = SkipTransportPadding(line.substr(dash_boundary_.size()));
    if (parts_read_ == 0 && rest == "\n") {
      nl_.remove_prefix(1);
      nl_dash_boundary_.remove_prefix(1);
    }
    return rest == nl_;
  }

  // "--boundary--", padding, and a line end or the end of the body.
  bool IsCloseDelimiterLine(std::string_view line) const {
    if (!line.starts_with(dash_boundary_dash_)) return false;
    const std::string_view rest = SkipTransportPadding(line.substr(dash_boundary_dash_.size()));
    return rest.empty() || rest == nl_;
  }

  // Whether a boundary that ends at `pos` is a delimiter, not a longer word
  // that begins with it ("--boundary" inside "--boundaryX").
  bool DelimiterEndsAt(size_t pos) const {
    if (pos == body_.size()) return true;
    const char c = body_[pos];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return true;
    return c == '-' && pos + 1 < body_.size() && body_[pos + 1] == '-';
  }

  // The offset of the line break before the delimiter that ends the part
  // body starting at `start` (or `start` itself for an empty body whose
  // line break the header block took); nullopt when the body ends first.
  std::optional<size_t> FindPartEnd(size_t start) const {
    if (body_.substr(start).starts_with(dash_boundary_) &&
        DelimiterEndsAt(start + dash_boundary_.size())) {
      return start;
    }
    size_t from = start;
    for (;;) {
      const size_t found = body_.find(nl_dash_boundary_, from);
      if (found == npos) return std::nullopt;
      if (DelimiterEndsAt(found + nl_dash_boundary_.size())) return found;
      // The boundary holds no line break, so no delimiter can begin inside
      // this near miss: skipping all of it keeps the scan linear.
      from = found + nl_dash_boundary_.size();
    }
  }

  Status AddPart(const HeaderList& headers, std::string_view content) {
    const auto disposition = ParseMediaType(HeaderValue(headers, "Content-Disposition"));
    // Parts that are not named form fields are skipped, as form readers do.
    if (!disposition || disposition->type != "form-data") return OkStatus();
    const auto name = disposition->params.find("name");
    if (name == disposition->params.end() || name->second.empty()) return OkStatus();
    const auto file_name = disposition->params.find("filename");

    std::optional<std::string> decoded;
    if (EqualsIgnoreCase(HeaderValue(headers, "Content-Transfer-Encoding"), "quoted-printable")) {
      auto result = DecodeQuotedPrintable(content);
      if (!result) return std::unexpected(result.error());
      decoded = std::move(*result);
      content = *decoded;
    }

    if (file_name == disposition->params.end() || file_name->second.empty()) {
      if (content.size() > value_limit_ || memory_used_ > value_limit_ - content.size()) {
        return Invalid("multipart: message too large");
      }
      memory_used_ += content.size();
      form_.values_.emplace_back(name->second,
                                 decoded ? std::move(*decoded) : std::string(content));
      return OkStatus();
    }

    MultipartFile file;
    file.field_name = name->second;
    file.file_name = file_name->second;
    file.content_type = HeaderValue(headers, "Content-Type");
    file.size = content.size();
    if (file.size <= options_.max_memory - file_memory_used_) {
      file_memory_used_ += file.size;
      memory_used_ += file.size;
      file.data = decoded ? std::move(*decoded) : std::string(content);
    } else if (auto spilled = Spill(content, &file.spill_path); !spilled) {
      return spilled;
    }
    form_.files_.push_back(std::move(file));
    return OkStatus();
  }

  // Writes `content` to a new temporary file, which the form then owns.
  Status Spill(std::string_view content, std::string* path) {
    helper::Env& env = helper::CurrentEnv();
    // 96 random bits make a clash with an existing name practically
    // impossible; exclusive creation still makes sure that no existing file
    // (or link planted by another user) is ever written through.
    std::string candidate =
        helper::JoinPath(options_.temp_dir, "multipart-" + helper::SecureRandomStr(12));
    auto file = env.NewExclusiveFile(candidate, 0600);
    if (!file) return std::unexpected(file.error());
    // Owned before the first write, so a failed write leaves nothing behind.
    form_.temp_files_.push_back(candidate);
    if (auto appended = (*file)->Append(content); !appended) return appended;
    if (auto closed = (*file)->Close(); !closed) return closed;
    *path = std::move(candidate);
    return OkStatus();
  }

  std::string_view body_;
  const MultipartOptions& options_;
  const std::string delimiter_;          // "\r\n--boundary--"; the views below point into it
  std::string_view nl_;                  // "\r\n", or "\n" once bare LF line ends are seen
  std::string_view nl_dash_boundary_;    // nl_ + "--boundary"
  std::string_view dash_boundary_dash_;  // "--boundary--"
  std::string_view dash_boundary_;       // "--boundary"
  const uint64_t value_limit_;           // budget of values and in-memory file content
  size_t pos_ = 0;                       // everything before it has been read
  uint64_t parts_read_ = 0;
  uint64_t memory_used_ = 0;       // values and file content kept in memory
  uint64_t file_memory_used_ = 0;  // file content kept in memory, at most max_memory
  MultipartForm form_;
};

Result<std::string> MultipartFile::ReadAll() const {
  if (in_memory()) return data;
  auto content = helper::CurrentEnv().ReadFile(spill_path, size);
  if (!content) return content;
  if (content->size() != size) {
    return std::unexpected(Error::Corruption(spill_path + ": holds " +
                                             std::to_string(content->size()) +
                                             " bytes instead of " + std::to_string(size)));
  }
  return content;
}

MultipartForm::~MultipartForm() { RemoveTempFiles(); }

MultipartForm::MultipartForm(MultipartForm&& other) noexcept
    : values_(std::move(other.values_)),
      files_(std::move(other.files_)),
      temp_files_(std::exchange(other.temp_files_, {})) {}

MultipartForm& MultipartForm::operator=(MultipartForm&& other) noexcept {
  if (this != &other) {
    RemoveTempFiles();
    values_ = std::move(other.values_);
    files_ = std::move(other.files_);
    temp_files_ = std::exchange(other.temp_files_, {});
  }
  return *this;
}

void MultipartForm::RemoveTempFiles() {
  // Nobody is left to report a failure to; a file that cannot be removed
  // stays in the temporary directory, which the host cleans.
  for (const std::string& path : temp_files_) (void)helper::CurrentEnv().RemoveFile(path);
  temp_files_.clear();
}

const std::string* MultipartForm::Value(std::string_view name) const {
  for (const auto& [field, value] : values_) {
    if (field == name) return &value;
  }
  return nullptr;
}

const MultipartFile* MultipartForm::File(std::string_view name) const {
  for (const MultipartFile& file : files_) {
    if (file.field_name == name) return &file;
  }
  return nullptr;
}

Result<MultipartForm> ParseMultipartForm(std::string_view content_type, std::string_view body,
                                         const MultipartOptions& options) {
  const auto media = ParseMediaType(content_type);
  if (!media) return Invalid(std::string(kNotMultipart) + ": " + media.error().message());
  if (media->type != "multipart/form-data") return Invalid(std::string(kNotMultipart));
  const auto boundary = media->params.find("boundary");
  if (boundary == media->params.end()) {
    return Invalid("no multipart boundary param in Content-Type");
  }
  if (boundary->second.empty()) return Invalid("multipart: boundary is empty");
  if (boundary->second.size() > kMaxBoundaryLength) {
    return Invalid("multipart: boundary is longer than 70 characters");
  }
  MultipartReader reader(body, boundary->second, options);
  return reader.Read();
}

}  // namespace tolva::http
