/*
 * Holds the out-of-line parts of the response type: the total byte count of a file answer and the
 * reason-phrase table for the status line. The writer uses the same total for Content-Length and
 * for HasBody, so the two always agree.
 */
#include "http/response.h"

namespace tolva::http {

// Sums every piece, file ranges and literal text alike; it is recomputed on each call, and is 0
// when there are no pieces.
uint64_t FileSource::size() const {
  uint64_t total = 0;
  for (const BodySegment& piece : pieces_) total += piece.size();
  return total;
}

std::string_view ReasonPhrase(unsigned status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    // An unlisted code gives an empty phrase, so the status line still has the space after the
    // number and then ends, as in "HTTP/1.1 299 ".
    default:
      return "";
  }
}

}  // namespace tolva::http
