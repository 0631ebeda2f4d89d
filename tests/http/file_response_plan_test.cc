/*
 * Tests a planner that turns facts about a request and a file into a status, a header list and
 * body segments. The request facts are the method and a header lookup that ignores letter case.
 * The file facts are name, size, modification time and first bytes. Each body segment is either
 * literal text or a range of the file. The helpers build these facts, rebuild the bytes a plan
 * would send from an in-memory content string, and split multipart bodies, so each test can check
 * the status, the headers and the exact bytes. A counting boundary generator shows when the
 * planner asks for a multipart boundary.
 */
#include "http/file_response_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tolva::http {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Fixed boundary returned by DrawBoundary, so multipart headers and bodies can be compared byte
// for byte.
constexpr std::string_view kBoundary = "3d6b6a416f9b5d3e1c2a";
// File time used by default; kModifiedText is the Last-Modified text the tests expect for it, the
// RFC 850 line is the same moment in that older form, and the last two lie one second either side.
constexpr int64_t kModified = 784111777;
constexpr char kModifiedText[] = "Sun, 06 Nov 1994 08:49:37 GMT";
constexpr char kModifiedRfc850[] = "Sunday, 06-Nov-94 08:49:37 GMT";
constexpr char kOneSecondEarlier[] = "Sun, 06 Nov 1994 08:49:36 GMT";
constexpr char kOneSecondLater[] = "Sun, 06 Nov 1994 08:49:38 GMT";

// Casting to unsigned char first keeps std::tolower defined for bytes above 0x7F.
std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A request whose header lookup ignores letter case, as the server's does.
RequestFacts Request(std::string method, const Headers& headers = {}) {
  std::map<std::string, std::string> by_name;
  // Names are keyed in lower case, so a name given twice keeps only its last value.
  for (const auto& [name, value] : headers) by_name[AsciiLower(name)] = value;
  RequestFacts request;
  request.method = std::move(method);
  request.header =
      [by_name = std::move(by_name)](std::string_view name) -> std::optional<std::string_view> {
    const auto it = by_name.find(AsciiLower(name));
    if (it == by_name.end()) return std::nullopt;
    return std::string_view(it->second);
  };
  return request;
}

// `size` bytes of the repeated alphabet.
std::string Content(size_t size = 100) {
  std::string content;
  // Byte i is 'a' + i % 26, so neighbouring offsets differ and an off-by-one range shows in the
  // body: byte 42 is 'q', and byte 26 is 'a' again.
  for (size_t i = 0; i < size; ++i) content.push_back(static_cast<char>('a' + i % 26));
  return content;
}

FileFacts File(std::string content, std::string name = "photo.png", int64_t modified = kModified) {
  FileFacts file;
  file.name = std::move(name);
  file.size = content.size();
  file.modified_unix_seconds = modified;
  // Only the first 512 bytes are kept for type sniffing, while size comes from the whole content.
  file.first_bytes = content.substr(0, 512);
  return file;
}

// The bytes the plan sends, with the file ranges read from `content`.
std::string Body(const FileResponsePlan& plan, const std::string& content) {
  std::string body;
  for (const BodySegment& segment : plan.body) {
    if (segment.from_file) {
      // Each file segment must lie inside the content; literal segments carry the multipart
      // delimiters, part headers and 416 text.
      EXPECT_LE(segment.file_offset + segment.file_length, content.size());
      body += content.substr(segment.file_offset, segment.file_length);
    } else {
      body += segment.literal;
    }
  }
  return body;
}

// How many boundaries the planner has drawn.
int boundaries_drawn = 0;
// Counts calls so a test can show when the planner asks for a boundary; callers reset
// boundaries_drawn before each plan.
std::string DrawBoundary() {
  ++boundaries_drawn;
  return std::string(kBoundary);
}

// Passes the built-in MIME table; HostTableIsTheDefault uses the form without a table instead.
FileResponsePlan Plan(const RequestFacts& request, const FileFacts& file) {
  return PlanFileResponse(request, file, DrawBoundary, MimeTypeTable::Builtin());
}

TEST(PlanFileResponse, FullAnswerAndHead) {
  const std::string content = Content();
  const FileResponsePlan get = Plan(Request("GET"), File(content));
  EXPECT_EQ(get.status, 200u);
  // Headers come back sorted by name, and Accept-Ranges is sent even when no Range was asked for.
  EXPECT_EQ(get.headers, (Headers{{"Accept-Ranges", "bytes"},
                                  {"Content-Length", "100"},
                                  {"Content-Type", "image/png"},
                                  {"Last-Modified", kModifiedText}}));
  EXPECT_EQ(Body(get, content), content);

  const FileResponsePlan head = Plan(Request("HEAD"), File(content));
  EXPECT_EQ(head.status, 200u);
  // HEAD plans the same headers, Content-Length included, with no body segments.
  EXPECT_EQ(head.headers, get.headers);
  EXPECT_TRUE(head.body.empty());

  // An empty file: nothing to send, and nothing that reads the file.
  const FileResponsePlan empty = Plan(Request("GET"), File(""));
  EXPECT_EQ(empty.status, 200u);
  EXPECT_EQ(empty.Header("Content-Length"), "0");
  EXPECT_TRUE(empty.body.empty());
}

TEST(PlanFileResponse, ContentTypeFromExtensionElseSniffed) {
  // PNG signature bytes followed by text, so sniffing finds an image when the name gives no known
  // type.
  const std::string png = "\x89PNG\r\n\x1A\n" + Content(20);
  const std::string binary = std::string("\x00\x01\x02", 3);
  static const struct {
    const char* name;
    std::string content;
    const char* type;
  } kCases[] = {
      {"photo.png", "plain words", "image/png"},  // the extension wins over the content
      {"PHOTO.PNG", png, "image/png"},
      {"notes.TXT", "plain words", "text/plain; charset=utf-8"},
      {"style.css", "", "text/css; charset=utf-8"},
      {"dir/scan.TiF", binary, "image/tiff"},
      {"picture.unknownext", png, "image/png"},
      {"picture", png, "image/png"},
      {"README", "plain words", "text/plain; charset=utf-8"},
      {"blob.bin-x", binary, "application/octet-stream"},
      {"page.html5", "<html><body>", "text/html; charset=utf-8"},
      // Only the last element's extension counts.
      {"a.png/blob", binary, "application/octet-stream"},
      {"archive.tar.gz", "\x1F\x8B\x08", "application/x-gzip"},
  };
  // Extension matching ignores letter case; an unknown or missing extension falls back to sniffing
  // first_bytes, which gives HTML for the html5 page and octet-stream for raw bytes.
  for (const auto& c : kCases) {
    const FileResponsePlan plan = Plan(Request("GET"), File(c.content, c.name));
    EXPECT_EQ(plan.Header("Content-Type"), c.type) << c.name;
  }
}

TEST(PlanFileResponse, HostTableIsTheDefault) {
  const FileResponsePlan plan =
      PlanFileResponse(Request("GET"), File(Content(), "cat.JPG"), DrawBoundary);
  EXPECT_EQ(plan.Header("Content-Type"), "image/jpeg");
}

TEST(PlanFileResponse, SingleRange) {
  static const struct {
    const char* range;
    uint64_t first;
    uint64_t last;
  } kCases[] = {
      {"bytes=0-9", 0, 9},
      {"bytes=42-42", 42, 42},
      {"bytes=90-", 90, 99},
      {"bytes=-10", 90, 99},
      {"bytes=95-1000", 95, 99},  // the end is cut to the file
      {"bytes=-1000", 0, 99},     // a suffix longer than the file is the file
      {"bytes=0-", 0, 99},
      {"Bytes= 5 - 7 ", 5, 7},
      {"bytes=,,3-4,", 3, 4},
      // Ranges past the end drop out; what is left is one range.
      {"bytes=3-4,100-200", 3, 4},
      {"bytes=500-,-0,10-19", 10, 19},
  };
  const std::string content = Content();
  // bytes=-10 on 100 bytes means the last ten: first 90, last 99, length 99 - 90 + 1 = 10. Spaces,
  // empty list elements and an upper-case Bytes are accepted.
  for (const auto& c : kCases) {
    // HEAD gets the same 206 headers as GET, Content-Range included, but an empty body.
    for (const char* method : {"GET", "HEAD"}) {
      const FileResponsePlan plan = Plan(Request(method, {{"Range", c.range}}), File(content));
      const uint64_t length = c.last - c.first + 1;
      EXPECT_EQ(plan.status, 206u) << c.range;
      EXPECT_EQ(plan.headers, (Headers{{"Accept-Ranges", "bytes"},
                                       {"Content-Length", std::to_string(length)},
                                       {"Content-Range", "bytes " + std::to_string(c.first) + "-" +
                                                             std::to_string(c.last) + "/100"},
                                       {"Content-Type", "image/png"},
                                       {"Last-Modified", kModifiedText}}))
          << c.range;
      const std::string expected_body =
          std::string(method) == "HEAD" ? "" : content.substr(c.first, length);
      EXPECT_EQ(Body(plan, content), expected_body) << c.range << " " << method;
    }
  }
}

struct Part {
  std::map<std::string, std::string> headers;
  std::string data;
};

// Splits a multipart/byteranges body by `boundary`; fails the test when the
// framing is wrong.
std::vector<Part> ParseMultipart(std::string_view body, std::string_view boundary) {
  std::vector<Part> parts;
  // This is the opening delimiter; later delimiters begin with CRLF, which belongs to the
  // delimiter and not to the part data before it.
  const std::string first = "--" + std::string(boundary) + "\r\n";
  const std::string next = "\r\n--" + std::string(boundary);
  if (!body.starts_with(first)) {
    ADD_FAILURE() << "no opening delimiter";
    return parts;
  }
  body.remove_prefix(first.size());
  for (;;) {
    Part part;
    const size_t header_end = body.find("\r\n\r\n");
    if (header_end == std::string_view::npos) {
      ADD_FAILURE() << "no end of part headers";
      return parts;
    }
    // Keeping the final header line's CRLF makes every line in the block end in CRLF, which the
    // loop relies on to step from line to line.
    std::string_view header_block = body.substr(0, header_end + 2);
    while (!header_block.empty()) {
      const size_t eol = header_block.find("\r\n");
      const std::string_view line = header_block.substr(0, eol);
      const size_t colon = line.find(": ");
      EXPECT_NE(colon, std::string_view::npos) << line;
      part.headers[std::string(line.substr(0, colon))] = std::string(line.substr(colon + 2));
      header_block.remove_prefix(eol + 2);
    }
    // Skips the blank line that ends the part headers.
    body.remove_prefix(header_end + 4);
    const size_t data_end = body.find(next);
    if (data_end == std::string_view::npos) {
      ADD_FAILURE() << "no delimiter after part data";
      return parts;
    }
    part.data = std::string(body.substr(0, data_end));
    parts.push_back(std::move(part));
    body.remove_prefix(data_end + next.size());
    // The closing delimiter ends in -- and a last CRLF; any other text must be the CRLF before the
    // next part's headers.
    if (body == "--\r\n") return parts;
    if (!body.starts_with("\r\n")) {
      ADD_FAILURE() << "bad text after delimiter: " << body.substr(0, 10);
      return parts;
    }
    body.remove_prefix(2);
  }
}

TEST(PlanFileResponse, MultipleRangesGiveAMultipartBody) {
  const std::string content = Content();
  const FileResponsePlan plan =
      Plan(Request("GET", {{"Range", "bytes=0-4, 10-14,-5,200-300,50-"}}), File(content));
  ASSERT_EQ(plan.status, 206u);
  EXPECT_EQ(plan.Header("Content-Type"),
            "multipart/byteranges; boundary=" + std::string(kBoundary));
  // Each part carries its own Content-Range, so the response as a whole has none.
  EXPECT_EQ(plan.Header("Content-Range"), std::nullopt);
  EXPECT_EQ(plan.Header("Accept-Ranges"), "bytes");
  EXPECT_EQ(plan.Header("Last-Modified"), kModifiedText);

  const std::string body = Body(plan, content);
  // Content-Length counts the whole multipart body: delimiters, part headers and data.
  EXPECT_EQ(plan.Header("Content-Length"), std::to_string(body.size()));
  const std::vector<Part> parts = ParseMultipart(body, kBoundary);
  static const struct {
    const char* content_range;
    uint64_t first;
    uint64_t length;
  } kExpected[] = {
      {"bytes 0-4/100", 0, 5},
      {"bytes 10-14/100", 10, 5},
      {"bytes 95-99/100", 95, 5},
      {"bytes 50-99/100", 50, 50},
  };
  ASSERT_EQ(parts.size(), std::size(kExpected));
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].headers,
              (std::map<std::string, std::string>{{"Content-Range", kExpected[i].content_range},
                                                  {"Content-Type", "image/png"}}))
        << "part " << i;
    EXPECT_EQ(parts[i].data, content.substr(kExpected[i].first, kExpected[i].length))
        << "part " << i;
  }

  // HEAD: the same headers, the multipart body's length, no body.
  const FileResponsePlan head =
      Plan(Request("HEAD", {{"Range", "bytes=0-4, 10-14,-5,200-300,50-"}}), File(content));
  EXPECT_EQ(head.status, 206u);
  EXPECT_EQ(head.headers, plan.headers);
  EXPECT_TRUE(head.body.empty());
}

TEST(PlanFileResponse, BoundaryIsDrawnOnlyForSeveralRanges) {
  // A boundary is drawn only when more than one range survives, for HEAD as well since
  // Content-Type names it. No range, one range, a range dropped past the end, or the
  // If-Modified-Since case draws none.
  static const struct {
    const char* method;
    Headers headers;
    int drawn;
  } cases[] = {
      {"GET", {}, 0},
      {"HEAD", {}, 0},
      {"GET", {{"Range", "bytes=0-4"}}, 0},
      {"GET", {{"Range", "bytes=500-"}}, 0},
      {"GET", {{"If-Modified-Since", "Sun, 06 Nov 2050 08:49:37 GMT"}}, 0},
      {"GET", {{"Range", "bytes=0-4,10-14"}}, 1},
      {"HEAD", {{"Range", "bytes=0-4,10-14"}}, 1},  // the header names it
  };
  for (const auto& c : cases) {
    boundaries_drawn = 0;
    (void)Plan(Request(c.method, c.headers), File(Content()));
    EXPECT_EQ(boundaries_drawn, c.drawn) << c.method << " " << c.headers.size();
  }
}

TEST(PlanFileResponse, UnsatisfiableAndMalformedRangesGive416) {
  // bytes=-0 asks for zero bytes and counts as no overlap. A number beyond 64 bits, a reversed
  // pair, a wrong unit or a missing = counts as malformed.
  static const struct {
    const char* range;
    bool no_overlap;  // else malformed
  } kCases[] = {
      {"bytes=100-", true},
      {"bytes=100-100", true},
      {"bytes=200-300,150-", true},
      {"bytes=-0", true},
      {"bytes=0", false},
      {"bytes=abc-def", false},
      {"bytes=5-2", false},
      {"bytes=--5", false},
      {"bytes=+1-2", false},
      {"bytes=1-2-3", false},
      {"bytes=0-99999999999999999999", false},
      {"bytes=-", false},
      {"bytes 0-5", false},
      {"items=0-5", false},
      {"0-5", false},
      {"bytes=0-5,x", false},  // one bad element spoils the header
  };
  const std::string content = Content();
  for (const auto& c : kCases) {
    const std::string text =
        c.no_overlap ? "invalid range: failed to overlap\n" : "invalid range\n";
    // Expected headers in name order: Content-Length of the text, Content-Range only when nothing
    // overlaps, then the text type and nosniff.
    Headers expected = {{"Content-Length", std::to_string(text.size())}};
    if (c.no_overlap) expected.emplace_back("Content-Range", "bytes */100");
    expected.emplace_back("Content-Type", "text/plain; charset=utf-8");
    expected.emplace_back("X-Content-Type-Options", "nosniff");

    const FileResponsePlan get = Plan(Request("GET", {{"Range", c.range}}), File(content));
    EXPECT_EQ(get.status, 416u) << c.range;
    EXPECT_EQ(get.headers, expected) << c.range;
    EXPECT_EQ(Body(get, content), text) << c.range;

    const FileResponsePlan head = Plan(Request("HEAD", {{"Range", c.range}}), File(content));
    EXPECT_EQ(head.status, 416u) << c.range;
    EXPECT_EQ(head.headers, expected) << c.range;
    // HEAD keeps the same Content-Length though its body is empty.
    EXPECT_TRUE(head.body.empty()) << c.range;
  }
}

TEST(PlanFileResponse, RangesThatCannotHelpAreIgnored) {
  static const struct {
    const char* range;
    size_t size;
  } kCases[] = {
      // More bytes in all than the file has: the whole file instead.
      {"bytes=0-99,0-0", 100},
      {"bytes=0-60,40-", 100},
      {"bytes=-60,-60", 100},
      // An empty file overlaps nothing, but a client that always sends a
      // Range still gets it.
      {"bytes=0-5", 0},
      {"bytes=-5", 0},
      // No range at all.
      {"bytes=", 100},
      {"bytes= , ", 100},
  };
  for (const auto& c : kCases) {
    const std::string content = Content(c.size);
    const FileResponsePlan plan = Plan(Request("GET", {{"Range", c.range}}), File(content));
    EXPECT_EQ(plan.status, 200u) << c.range;
    EXPECT_EQ(plan.Header("Content-Length"), std::to_string(c.size)) << c.range;
    EXPECT_EQ(plan.Header("Content-Range"), std::nullopt) << c.range;
    EXPECT_EQ(Body(plan, content), content) << c.range;
  }
}

TEST(PlanFileResponse, Preconditions) {
  // If-None-Match is judged before If-Modified-Since, and a * there refuses a POST with 412.
  // If-Match * passes over If-Unmodified-Since. Any quoted tag never matches, since the plans send
  // no entity tag. A file time of zero or below disables every date condition.
  static const struct {
    const char* what;
    const char* method;
    Headers headers;
    int64_t modified;
    unsigned status;
  } kCases[] = {
      {"no conditions", "GET", {}, kModified, 200},
      {"If-Modified-Since the same second",
       "GET",
       {{"If-Modified-Since", kModifiedText}},
       kModified,
       304},
      {"If-Modified-Since, HEAD", "HEAD", {{"If-Modified-Since", kModifiedText}}, kModified, 304},
      {"If-Modified-Since later", "GET", {{"if-modified-since", kOneSecondLater}}, kModified, 304},
      {"If-Modified-Since in RFC 850 form",
       "GET",
       {{"If-Modified-Since", kModifiedRfc850}},
       kModified,
       304},
      {"If-Modified-Since earlier",
       "GET",
       {{"If-Modified-Since", kOneSecondEarlier}},
       kModified,
       200},
      {"If-Modified-Since not a date", "GET", {{"If-Modified-Since", "yesterday"}}, kModified, 200},
      {"If-Modified-Since is for GET and HEAD only",
       "POST",
       {{"If-Modified-Since", kModifiedText}},
       kModified,
       200},
      {"If-Modified-Since yields to If-None-Match",
       "GET",
       {{"If-None-Match", "\"abc\""}, {"If-Modified-Since", kModifiedText}},
       kModified,
       200},

      {"If-Unmodified-Since earlier",
       "GET",
       {{"If-Unmodified-Since", kOneSecondEarlier}},
       kModified,
       412},
      {"If-Unmodified-Since earlier, POST",
       "POST",
       {{"If-Unmodified-Since", kOneSecondEarlier}},
       kModified,
       412},
      {"If-Unmodified-Since the same second",
       "GET",
       {{"If-Unmodified-Since", kModifiedText}},
       kModified,
       200},
      {"If-Unmodified-Since not a date", "GET", {{"If-Unmodified-Since", "soon"}}, kModified, 200},

      {"If-Match *", "GET", {{"If-Match", "*"}}, kModified, 200},
      {"If-Match a tag we never sent", "GET", {{"If-Match", "\"abc\", W/\"def\""}}, kModified, 412},
      {"If-Match malformed", "GET", {{"If-Match", "abc"}}, kModified, 412},
      {"If-Match * overrides If-Unmodified-Since",
       "GET",
       {{"If-Match", "*"}, {"If-Unmodified-Since", kOneSecondEarlier}},
       kModified,
       200},

      {"If-None-Match *", "GET", {{"If-None-Match", "*"}}, kModified, 304},
      {"If-None-Match * after a tag", "HEAD", {{"If-None-Match", "\"abc\", *"}}, kModified, 304},
      {"If-None-Match *, POST", "POST", {{"If-None-Match", "*"}}, kModified, 412},
      {"If-None-Match a tag we never sent", "GET", {{"If-None-Match", "\"abc\""}}, kModified, 200},

      // A file with no known time: no date condition applies.
      {"If-Modified-Since, epoch", "GET", {{"If-Modified-Since", kModifiedText}}, 0, 200},
      {"If-Modified-Since, before the epoch",
       "GET",
       {{"If-Modified-Since", kModifiedText}},
       -5,
       200},
      {"If-Unmodified-Since, epoch", "GET", {{"If-Unmodified-Since", kOneSecondEarlier}}, 0, 200},
  };
  const std::string content = Content();
  for (const auto& c : kCases) {
    const FileResponsePlan plan =
        Plan(Request(c.method, c.headers), File(content, "photo.png", c.modified));
    EXPECT_EQ(plan.status, c.status) << c.what;
    // A time of zero or below counts as unknown, so no Last-Modified is sent.
    const bool known_time = c.modified > 0;
    EXPECT_EQ(plan.Header("Last-Modified").has_value(), known_time) << c.what;
    switch (plan.status) {
      case 304:
        // The validator only: no Content-Type, no Content-Length.
        EXPECT_EQ(plan.headers, (Headers{{"Last-Modified", kModifiedText}})) << c.what;
        EXPECT_TRUE(plan.body.empty()) << c.what;
        break;
      // A 412 states its empty body with Content-Length 0 and still carries Last-Modified.
      case 412:
        EXPECT_EQ(plan.headers,
                  (Headers{{"Content-Length", "0"}, {"Last-Modified", kModifiedText}}))
            << c.what;
        EXPECT_TRUE(plan.body.empty()) << c.what;
        break;
      case 200:
        EXPECT_EQ(Body(plan, content), content) << c.what;
        break;
    }
  }
}

TEST(PlanFileResponse, IfRangeDecidesWhetherRangeApplies) {
  // The Range holds only when If-Range equals Last-Modified to the second. Any entity tag fails,
  // since none is sent, and so does a file whose time is unknown.
  static const struct {
    const char* what;
    const char* method;
    const char* if_range;
    int64_t modified;
    unsigned status;
  } kCases[] = {
      {"same date", "GET", kModifiedText, kModified, 206},
      {"same date, RFC 850 form", "GET", kModifiedRfc850, kModified, 206},
      {"same date, HEAD", "HEAD", kModifiedText, kModified, 206},
      {"earlier date", "GET", kOneSecondEarlier, kModified, 200},
      {"later date", "GET", kOneSecondLater, kModified, 200},
      {"entity tag", "GET", "\"abc\"", kModified, 200},
      {"weak entity tag", "GET", "W/\"abc\"", kModified, 200},
      {"not a date", "GET", "whenever", kModified, 200},
      {"file time unknown", "GET", "Thu, 01 Jan 1970 00:00:00 GMT", 0, 200},
      // If-Range is defined for GET only; other methods keep the Range.
      {"POST ignores If-Range", "POST", kOneSecondEarlier, kModified, 206},
  };
  const std::string content = Content();
  for (const auto& c : kCases) {
    const FileResponsePlan plan =
        Plan(Request(c.method, {{"Range", "bytes=10-19"}, {"If-Range", c.if_range}}),
             File(content, "photo.png", c.modified));
    EXPECT_EQ(plan.status, c.status) << c.what;
    // A refused If-Range falls back to the whole 100-byte file.
    if (c.status == 206) {
      EXPECT_EQ(plan.Header("Content-Range"), "bytes 10-19/100") << c.what;
    } else {
      EXPECT_EQ(plan.Header("Content-Length"), "100") << c.what;
    }
  }
  // If-Range without Range changes nothing.
  const FileResponsePlan plain =
      Plan(Request("GET", {{"If-Range", kOneSecondEarlier}}), File(content));
  EXPECT_EQ(plain.status, 200u);
}

TEST(PlanFileResponse, ConditionsComeBeforeTheRange) {
  // Preconditions are judged before the Range header is parsed or matched against the file.
  const std::string content = Content();
  // A fresh cached copy wins over a malformed Range...
  EXPECT_EQ(
      Plan(Request("GET", {{"If-None-Match", "*"}, {"Range", "bytes=x"}}), File(content)).status,
      304u);
  // ...and a failed precondition over an unsatisfiable one.
  EXPECT_EQ(
      Plan(Request("GET", {{"If-Match", "\"a\""}, {"Range", "bytes=500-"}}), File(content)).status,
      412u);
}

}  // namespace
}  // namespace tolva::http
