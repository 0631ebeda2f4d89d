// Serialises an answer: the status line, the header fields (sorted by name,
// then Date, Content-Length, Connection and Transfer-Encoding as the server
// adds them) and the body, compressed and chunked when gzip is on, streamed
// from the file for a file answer.
#ifndef TOLVA_HTTP_RESPONSE_WRITER_H_
#define TOLVA_HTTP_RESPONSE_WRITER_H_

#include <cstdint>
#include <functional>
#include <string_view>

#include "helper/error.h"
#include "http/response.h"

namespace tolva::http {

struct WriteOptions {
  // HEAD: headers only.
  bool head_request = false;
  // The connection stays open after this answer.
  bool keep_alive = true;
  // The request's version: 10 or 11.
  unsigned version = 11;
  // Seconds since the epoch for the Date header.
  int64_t now_unix_seconds = 0;
};

using Sink = std::function<Status(std::string_view bytes)>;

[[nodiscard]] Status WriteResponse(Response& response, const WriteOptions& options,
                                   const Sink& sink);

}  // namespace tolva::http

#endif  // TOLVA_HTTP_RESPONSE_WRITER_H_
