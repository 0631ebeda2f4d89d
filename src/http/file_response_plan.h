// The plan of the answer to a request for a file: status, headers and body,
// decided from facts about the request and the file without touching either.
//
// It honours conditional requests (If-Match, If-Unmodified-Since,
// If-None-Match, If-Modified-Since, If-Range) and byte ranges the usual HTTP
// way: one range gives 206 with Content-Range, several give a
// multipart/byteranges body, unsatisfiable or malformed ones give 416. The
// caller opens and stats the file, reads its first bytes, then sends the
// plan: the headers in order and the body segments one after another.
// Pure functions and value types; thread-safe.
#ifndef TOLVA_HTTP_FILE_RESPONSE_PLAN_H_
#define TOLVA_HTTP_FILE_RESPONSE_PLAN_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/body_segment.h"
#include "http/mime_types.h"

namespace tolva::http {

struct FileFacts {
  // The file's name or path; its extension chooses the media type.
  std::string name;
  uint64_t size = 0;
  // Modification time in whole seconds since the Unix epoch. At the epoch or
  // before it counts as unknown: no Last-Modified and no date conditions.
  int64_t modified_unix_seconds = 0;
  // The file's first min(size, 512) bytes, sniffed when the extension says
  // nothing.
  std::string first_bytes;
};

struct RequestFacts {
  // "GET", "HEAD", ...: compared case-sensitively, as methods are.
  std::string method;
  // The value of the named request header, looked up case-insensitively;
  // nullopt, or an empty value, when absent. May be empty: no headers.
  std::function<std::optional<std::string_view>(std::string_view)> header;
};

struct FileResponsePlan {
  unsigned status = 200;
  // In the order they are to be sent. Content-Length is always there except
  // on 304 and gives the length of the GET body, also when answering HEAD.
  // The caller adds Date, Connection and the like.
  std::vector<std::pair<std::string, std::string>> headers;
  // Empty for HEAD and for 304 and 412 answers.
  std::vector<BodySegment> body;

  // The value of the header `name` (exact spelling), or nullopt.
  std::optional<std::string_view> Header(std::string_view name) const;
};

// Makes the boundary that separates the parts of a multi-range answer: a
// fresh random text (up to 70 letters and digits) that the file is unlikely
// to contain.
using BoundaryMaker = std::function<std::string()>;

// Plans the answer to `request` for the file described by `file`, with the
// media types of `types`. `make_boundary` is called once when the answer has
// several ranges, and not at all otherwise.
FileResponsePlan PlanFileResponse(const RequestFacts& request, const FileFacts& file,
                                  const BoundaryMaker& make_boundary, const MimeTypeTable& types);

// The same with the host's table of media types (HostMimeTypes(), which is
// read from the host on the first call of the process).
FileResponsePlan PlanFileResponse(const RequestFacts& request, const FileFacts& file,
                                  const BoundaryMaker& make_boundary);

}  // namespace tolva::http

#endif  // TOLVA_HTTP_FILE_RESPONSE_PLAN_H_
