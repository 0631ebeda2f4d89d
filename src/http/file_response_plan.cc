#include "http/file_response_plan.h"

#include <algorithm>
#include <cstdint>
#include <expected>
#include <limits>

#include "http/http_date.h"
#include "http/sniff.h"

namespace tolva::http {
namespace {

constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

// The outcome of one precondition: absent (or not applicable), or present
// and true or false.
enum class Condition { kNone, kTrue, kFalse };

bool IsOptionalWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsOptionalWhitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsOptionalWhitespace(text.back())) text.remove_suffix(1);
  return text;
}

// Reads one entity tag (W/"x" or "x") at the start of `text`. Returns the
// tag, and leaves in `text` what follows it; nullopt when no valid tag is
// there.
std::optional<std::string_view> ScanEntityTag(std::string_view& text) {
  const std::string_view s = Trim(text);
  const size_t start = s.starts_with("W/") ? 2 : 0;
  if (s.size() < start + 2 || s[start] != '"') return std::nullopt;
  for (size_t i = start + 1; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      text = s.substr(i + 1);
      return s.substr(0, i + 1);
    }
    // etagc: '!' and '#' to '~', and obs-text.
    if (!(c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80)) return std::nullopt;
  }
  return std::nullopt;
}

// Whether an If-Match or If-None-Match list matches. We send no entity tag,
// so only "*" can match; a malformed list stops where it breaks.
bool EntityTagListMatches(std::string_view list) {
  for (;;) {
    list = Trim(list);
    if (list.empty()) return false;
    if (list.front() == ',') {
      list.remove_prefix(1);
      continue;
    }
    if (list.front() == '*') return true;
    if (!ScanEntityTag(list)) return false;
  }
}

Condition CheckIfMatch(std::string_view value) {
  if (value.empty()) return Condition::kNone;
  return EntityTagListMatches(value) ? Condition::kTrue : Condition::kFalse;
}

// kFalse means "matches": the condition "none match" fails.
Condition CheckIfNoneMatch(std::string_view value) {
  if (value.empty()) return Condition::kNone;
  return EntityTagListMatches(value) ? Condition::kFalse : Condition::kTrue;
}

// Shared by the two date preconditions: whether the file is unmodified since
// the date `value`. kNone when either date is unknown or the text is not a
// date, which RFC 9110 says to ignore.
Condition UnmodifiedSince(std::string_view value, std::optional<int64_t> modified) {
  if (value.empty() || !modified) return Condition::kNone;
  const std::optional<int64_t> since = ParseHttpDate(value);
  if (!since) return Condition::kNone;
  return *modified <= *since ? Condition::kTrue : Condition::kFalse;
}

// Whether the Range header still applies: If-Range must hold the file's
// validator exactly. An entity tag (we send none) is not a date and fails
// like any other date than the file's; a file with no known date cannot be
// validated at all.
Condition CheckIfRange(std::string_view value, std::optional<int64_t> modified) {
  if (value.empty()) return Condition::kNone;
  if (!modified) return Condition::kFalse;
  const std::optional<int64_t> date = ParseHttpDate(value);
  return date && *date == *modified ? Condition::kTrue : Condition::kFalse;
}

struct ByteRange {
  uint64_t start;
  uint64_t length;

  std::string ContentRange(uint64_t size) const {
    return "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" +
           std::to_string(size);
  }
};

enum class RangeError { kInvalid, kNoOverlap };

std::string_view RangeErrorText(RangeError error) {
  return error == RangeError::kNoOverlap ? "invalid range: failed to overlap\n" : "invalid range\n";
}

// A non-empty run of decimal digits no larger than the largest signed 64-bit
// value; anything else (signs, spaces, overflow) is not a number here.
std::optional<uint64_t> ParseDecimal(std::string_view text) {
  constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Parses a Range header value against a file of `size` bytes, in the order
// given. Ranges that lie wholly past the end, and empty ones (a suffix of
// zero bytes, any range of an empty file), do not overlap and are dropped;
// kNoOverlap when nothing is left. Empty list elements are skipped, as the
// list grammar allows.
std::expected<std::vector<ByteRange>, RangeError> ParseRange(std::string_view value,
                                                             uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (!StartsWithIgnoringCase(value, kUnit)) return std::unexpected(RangeError::kInvalid);
  value.remove_prefix(kUnit.size());

  std::vector<ByteRange> ranges;
  bool dropped = false;
  for (;;) {
    const size_t comma = value.find(',');
    const std::string_view element = Trim(value.substr(0, comma));
    if (!element.empty()) {
      const size_t dash = element.find('-');
      if (dash == std::string_view::npos) return std::unexpected(RangeError::kInvalid);
      const std::string_view first = Trim(element.substr(0, dash));
      const std::string_view last = Trim(element.substr(dash + 1));
      ByteRange range{};
      if (first.empty()) {
        // "-N": the last N bytes, or the whole file when it is shorter.
        const std::optional<uint64_t> suffix = ParseDecimal(last);
        if (!suffix) return std::unexpected(RangeError::kInvalid);
        range.length = std::min(*suffix, size);
        range.start = size - range.length;
      } else {
        const std::optional<uint64_t> start = ParseDecimal(first);
        if (!start) return std::unexpected(RangeError::kInvalid);
        if (last.empty()) {
          range.start = *start;
          range.length = *start < size ? size - *start : 0;
        } else {
          const std::optional<uint64_t> end = ParseDecimal(last);
          if (!end || *end < *start) return std::unexpected(RangeError::kInvalid);
          range.start = *start;
          range.length = *start < size ? std::min(*end, size - 1) - *start + 1 : 0;
        }
      }
      if (range.length == 0) {
        dropped = true;
      } else {
        ranges.push_back(range);
      }
    }
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  if (ranges.empty() && dropped) return std::unexpected(RangeError::kNoOverlap);
  return ranges;
}

// Whether the ranges together ask for more bytes than the file has: a
// client that does so gains nothing over the whole file, and serving the
// overlap many times over is a cheap way to make the server work.
bool AsksForMoreThanTheFile(const std::vector<ByteRange>& ranges, uint64_t size) {
  uint64_t total = 0;
  for (const ByteRange& range : ranges) {
    // Each length is at most `size`, so this cannot wrap before it stops.
    total += range.length;
    if (total > size) return true;
  }
  return false;
}

// The extension of the last element of `name`, with its dot: from the last
// dot after the last '/', or "" when there is none.
std::string_view FileExtension(std::string_view name) {
  for (size_t i = name.size(); i > 0; --i) {
    const char c = name[i - 1];
    if (c == '/') break;
    if (c == '.') return name.substr(i - 1);
  }
  return {};
}

void AddHeader(FileResponsePlan& plan, std::string name, std::string value) {
  plan.headers.emplace_back(std::move(name), std::move(value));
}

FileResponsePlan NotModified(const std::optional<std::string>& last_modified) {
  // A 304 carries no representation metadata but the validator itself.
  FileResponsePlan plan;
  plan.status = 304;
  if (last_modified) AddHeader(plan, "Last-Modified", *last_modified);
  return plan;
}

FileResponsePlan PreconditionFailed(const std::optional<std::string>& last_modified) {
  FileResponsePlan plan;
  plan.status = 412;
  AddHeader(plan, "Content-Length", "0");
  if (last_modified) AddHeader(plan, "Last-Modified", *last_modified);
  return plan;
}

// 416 with a short text saying why. Headers that describe the file, such as
// Last-Modified, are left out: the body is the error text, not the file.
FileResponsePlan RangeNotSatisfiable(RangeError error, uint64_t size, bool head) {
  const std::string_view text = RangeErrorText(error);
  FileResponsePlan plan;
  plan.status = 416;
  AddHeader(plan, "Content-Length", std::to_string(text.size()));
  if (error == RangeError::kNoOverlap) {
    AddHeader(plan, "Content-Range", "bytes */" + std::to_string(size));
  }
  AddHeader(plan, "Content-Type", std::string(kPlainText));
  AddHeader(plan, "X-Content-Type-Options", "nosniff");
  if (!head) plan.body.push_back(BodySegment::Literal(std::string(text)));
  return plan;
}

// The multipart/byteranges body: each part with its Content-Range and
// Content-Type, then the closing delimiter.
std::vector<BodySegment> MultipartBody(const std::vector<ByteRange>& ranges, uint64_t size,
                                       std::string_view content_type, std::string_view boundary) {
  std::vector<BodySegment> body;
  for (size_t i = 0; i < ranges.size(); ++i) {
    std::string head = i == 0 ? "--" : "\r\n--";
    head.append(boundary);
    head.append("\r\nContent-Range: ").append(ranges[i].ContentRange(size));
    head.append("\r\nContent-Type: ").append(content_type);
    head.append("\r\n\r\n");
    body.push_back(BodySegment::Literal(std::move(head)));
    body.push_back(BodySegment::FileRange(ranges[i].start, ranges[i].length));
  }
  body.push_back(BodySegment::Literal("\r\n--" + std::string(boundary) + "--\r\n"));
  return body;
}

}  // namespace

std::optional<std::string_view> FileResponsePlan::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

FileResponsePlan PlanFileResponse(const RequestFacts& request, const FileFacts& file,
                                  const BoundaryMaker& make_boundary, const MimeTypeTable& types) {
  const auto header = [&request](std::string_view name) -> std::string_view {
    if (!request.header) return {};
    return request.header(name).value_or(std::string_view());
  };
  const bool get_or_head = request.method == "GET" || request.method == "HEAD";
  const bool head = request.method == "HEAD";
  // A time at or before the epoch is what a file system reports when it
  // knows none; comparing client dates with it would be meaningless.
  const std::optional<int64_t> modified =
      file.modified_unix_seconds > 0 ? std::optional(file.modified_unix_seconds) : std::nullopt;
  const std::optional<std::string> last_modified =
      modified ? FormatHttpDate(*modified) : std::nullopt;

  // Preconditions in the order of RFC 9110, section 13.2.2.
  Condition condition = CheckIfMatch(header("If-Match"));
  if (condition == Condition::kNone) {
    condition = UnmodifiedSince(header("If-Unmodified-Since"), modified);
  }
  if (condition == Condition::kFalse) return PreconditionFailed(last_modified);
  switch (CheckIfNoneMatch(header("If-None-Match"))) {
    case Condition::kFalse:
      return get_or_head ? NotModified(last_modified) : PreconditionFailed(last_modified);
    case Condition::kNone:
      if (get_or_head &&
          UnmodifiedSince(header("If-Modified-Since"), modified) == Condition::kTrue) {
        return NotModified(last_modified);
      }
      break;
    case Condition::kTrue:
      break;
  }
  std::string_view range_header = header("Range");
  if (!range_header.empty() && get_or_head &&
      CheckIfRange(header("If-Range"), modified) == Condition::kFalse) {
    range_header = {};
  }

  std::string content_type = types.Lookup(FileExtension(file.name));
  if (content_type.empty()) content_type = std::string(DetectContentType(file.first_bytes));

  std::vector<ByteRange> ranges;
  if (!range_header.empty()) {
    auto parsed = ParseRange(range_header, file.size);
    if (parsed) {
      ranges = std::move(*parsed);
    } else if (!(parsed.error() == RangeError::kNoOverlap && file.size == 0)) {
      // Some clients send a Range with every request to cap its size; for an
      // empty file that must not turn into an error, so it gets the file.
      return RangeNotSatisfiable(parsed.error(), file.size, head);
    }
  }
  if (AsksForMoreThanTheFile(ranges, file.size)) ranges.clear();

  FileResponsePlan plan;
  std::string content_range;
  if (ranges.empty()) {
    plan.status = 200;
    if (file.size > 0) plan.body.push_back(BodySegment::FileRange(0, file.size));
  } else if (ranges.size() == 1) {
    plan.status = 206;
    content_range = ranges[0].ContentRange(file.size);
    plan.body.push_back(BodySegment::FileRange(ranges[0].start, ranges[0].length));
  } else {
    plan.status = 206;
    const std::string boundary = make_boundary();
    plan.body = MultipartBody(ranges, file.size, content_type, boundary);
    content_type = "multipart/byteranges; boundary=" + boundary;
  }
  uint64_t content_length = 0;
  for (const BodySegment& segment : plan.body) content_length += segment.size();

  AddHeader(plan, "Accept-Ranges", "bytes");
  AddHeader(plan, "Content-Length", std::to_string(content_length));
  if (!content_range.empty()) AddHeader(plan, "Content-Range", std::move(content_range));
  AddHeader(plan, "Content-Type", std::move(content_type));
  if (last_modified) AddHeader(plan, "Last-Modified", *last_modified);
  if (head) plan.body.clear();
  return plan;
}

FileResponsePlan PlanFileResponse(const RequestFacts& request, const FileFacts& file,
                                  const BoundaryMaker& make_boundary) {
  return PlanFileResponse(request, file, make_boundary, HostMimeTypes());
}

}  // namespace tolva::http
