// Response: the answer being built for one request: status, header fields
// and a body held in memory or streamed from an open file.
#ifndef TOLVA_HTTP_RESPONSE_H_
#define TOLVA_HTTP_RESPONSE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "helper/env.h"
#include "http/body_segment.h"
#include "http/header_map.h"

namespace tolva::http {

// An open file and the pieces of the body to send from it. Closes the file
// when the last owner lets go.
class FileSource {
 public:
  FileSource(std::unique_ptr<helper::ReadableFile> file, std::vector<BodySegment> pieces)
      : file_(std::move(file)), pieces_(std::move(pieces)) {}

  helper::ReadableFile& file() const { return *file_; }
  const std::vector<BodySegment>& pieces() const { return pieces_; }
  uint64_t size() const;

 private:
  std::unique_ptr<helper::ReadableFile> file_;
  std::vector<BodySegment> pieces_;
};

struct Response {
  unsigned status = 200;
  HeaderMap headers;
  // The body, unless `file` is set.
  std::string body;
  std::shared_ptr<FileSource> file;
  // Status and headers are final: a handler has written its answer.
  bool committed = false;
  // The client accepts gzip and the body is to be compressed.
  bool gzip = false;
  // The answer is the chain's error response, whose failure to be written
  // is logged.
  bool error_response = false;

  bool HasBody() const { return file ? file->size() > 0 : !body.empty(); }
};

// The standard reason phrase of a status ("Not Found"), "" when unknown.
std::string_view ReasonPhrase(unsigned status);

}  // namespace tolva::http

#endif  // TOLVA_HTTP_RESPONSE_H_
