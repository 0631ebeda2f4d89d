#include "http/multipart.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "helper/ascii.h"
#include "helper/env.h"
#include "helper/path.h"
#include "helper/secure_random.h"
#include "http/media_type.h"
#include "http/quoted_printable.h"

namespace tolva::http {
namespace {

constexpr size_t kMaxBoundaryLength = 70;  // RFC 2046, section 5.1.1
constexpr std::string_view kNotMultipart = "request Content-Type isn't multipart/form-data";
constexpr size_t npos = std::string_view::npos;

std::unexpected<Error> Invalid(std::string message) {
  return std::unexpected(Error::InvalidArgument(std::move(message)));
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
    if (helper::EqualsIgnoreCase(header.name, name)) return header.value;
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
    return Invalid("malformed MIME header initial line: " +
                   helper::PrintableQuote(TakeLine(text, pos)));
  }
  for (;;) {
    if (*pos >= text.size()) return Invalid("multipart: unexpected EOF in part headers");
    const std::string_view first = TakeLine(text, pos);
    if (first.empty()) return headers;
    if (first.find(':') == npos) {
      return Invalid("malformed MIME header: missing colon: " + helper::PrintableQuote(first));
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
    if (!valid) return Invalid("malformed MIME header line: " + helper::PrintableQuote(line));
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
      value.remove_prefix(1);
    }
    headers.push_back({std::string(name), std::string(value)});
  }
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
        return Invalid("multipart: expecting a new Part; got line " + helper::PrintableQuote(line));
      }
      if (parts_read_ == 0) continue;  // preamble
      if (line == nl_) {
        expect_new_part = true;
        continue;
      }
      return Invalid("multipart: unexpected line in Next(): " + helper::PrintableQuote(line));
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
    if (helper::EqualsIgnoreCase(HeaderValue(headers, "Content-Transfer-Encoding"),
                                 "quoted-printable")) {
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
    if (options_.file_parts_as_views && !decoded) {
      file.view = content;
    } else if (file.size <= options_.max_memory - file_memory_used_) {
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
  if (in_memory()) return std::string(memory_content());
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

std::string MultipartForm::ReleaseSpillFile(const MultipartFile& file) {
  std::erase(temp_files_, file.spill_path);
  return file.spill_path;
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
