/*
 * Turns a finished Response into bytes handed to the caller's sink in order: the head, then the
 * body. With gzip on, Content-Length is dropped and a Content-Type is sniffed from the
 * uncompressed body before the head is built. The body then goes out chunked on HTTP/1.1 or raw on
 * HTTP/1.0. It is compressed in one call when it is small and in memory, and streamed through a
 * compressor otherwise.
 */
#include "http/response_writer.h"

#include <memory>
#include <vector>

#include "http/gzip.h"
#include "http/http_date.h"
#include "http/sniff.h"

namespace tolva::http {
namespace {

constexpr size_t kFileBlock = 64 * 1024;
constexpr size_t kSniffLength = 512;

// Values never carry line breaks onto the wire.
void AppendHeaderLine(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  // Each CR or LF becomes a space, so a value "a", CR, LF, "b" is written as "a  b" and can never
  // start a new header line.
  for (char c : value) out += (c == '\r' || c == '\n') ? ' ' : c;
  out += "\r\n";
}

bool StatusAllowsBody(unsigned status) {
  // 1xx, 204 and 304 answers get no body and no Content-Length; every other code, unknown ones
  // included, may have a body.
  return !(status >= 100 && status < 200) && status != 204 && status != 304;
}

// Reads `length` bytes of the file at `offset`, handing each block on.
Status StreamFileRange(helper::ReadableFile& file, uint64_t offset, uint64_t length,
                       const std::function<Status(std::string_view)>& consume) {
  std::vector<char> block(kFileBlock);
  while (length > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(length, block.size()));
    Result<size_t> got = file.ReadAt(offset, block.data(), want);
    if (!got) return std::unexpected(got.error());
    // A zero-byte read before the range is done means the file is shorter than the piece claims;
    // failing here keeps the loop from spinning forever.
    if (*got == 0) return std::unexpected(Error::IOError("read file: unexpected end of file"));
    if (Status s = consume(std::string_view(block.data(), *got)); !s) return s;
    offset += *got;
    length -= *got;
  }
  return OkStatus();
}

// Hands on every piece of the body, in order.
Status ForEachBodyBlock(const Response& response,
                        const std::function<Status(std::string_view)>& consume) {
  // An empty in-memory body calls consume zero times, so callers never see an empty block.
  if (!response.file) return response.body.empty() ? OkStatus() : consume(response.body);
  for (const BodySegment& piece : response.file->pieces()) {
    Status s = piece.from_file ? StreamFileRange(response.file->file(), piece.file_offset,
                                                 piece.file_length, consume)
                               : consume(piece.literal);
    if (!s) return s;
  }
  return OkStatus();
}

// The first bytes of the body, for sniffing a content type.
std::string BodyPrefix(const Response& response) {
  std::string prefix;
  (void)ForEachBodyBlock(response, [&](std::string_view block) -> Status {
    // prefix is under 512 bytes before each call, so the subtraction cannot wrap. For example,
    // blocks of 300 and 300 bytes add 300, then 212.
    prefix.append(block.substr(0, kSniffLength - prefix.size()));
    // The error only ends the walk early once 512 bytes are in hand; the caller above discards it.
    if (prefix.size() >= kSniffLength) return std::unexpected(Error::Internal("enough"));
    return OkStatus();
  });
  return prefix;
}

// Bodies in memory up to this size are compressed in one call; larger ones
// are streamed, so that the compressed copy never doubles a large body.
constexpr size_t kWholeGzipLimit = 256 * 1024;

std::string ChunkFrame(std::string_view data) {
  char size[20];
  // A 300-byte block gets the size line "12c" followed by CRLF; n counts the characters written,
  // without the terminating NUL.
  const int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  std::string frame(size, static_cast<size_t>(n));
  frame += data;
  frame += "\r\n";
  return frame;
}

}  // namespace

// The response is taken by reference because a gzip answer has its headers changed here.
Status WriteResponse(Response& response, const WriteOptions& options, const Sink& sink) {
  const bool body_allowed = StatusAllowsBody(response.status);
  const bool send_body = body_allowed && !options.head_request;
  if (response.gzip) {
    // The compressed length is unknown until compression is done, so any length a handler set
    // would be wrong.
    response.headers.Del("Content-Length");
    if (!response.headers.Has("Content-Type") && response.HasBody()) {
      response.headers.Set("Content-Type", std::string(DetectContentType(BodyPrefix(response))));
    }
  }

  std::string head = options.version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  head += std::to_string(response.status);
  head += ' ';
  head += ReasonPhrase(response.status);
  head += "\r\n";
  for (const auto& [name, values] : response.headers.fields()) {
    for (const std::string& value : values) AppendHeaderLine(head, name, value);
  }
  AppendHeaderLine(head, "Date", FormatHttpDate(options.now_unix_seconds).value_or(""));
  const bool chunked = response.gzip && body_allowed;
  // This tests body_allowed, not send_body, so a HEAD answer carries the length a GET would get. A
  // Content-Length set by a handler is kept as it is.
  if (!chunked && body_allowed && !response.headers.Has("Content-Length")) {
    const uint64_t length = response.file ? response.file->size() : response.body.size();
    AppendHeaderLine(head, "Content-Length", std::to_string(length));
  }
  if (!options.keep_alive) {
    AppendHeaderLine(head, "Connection", "close");
  } else if (options.version == 10) {
    AppendHeaderLine(head, "Connection", "keep-alive");
  }
  if (chunked && options.version == 11) AppendHeaderLine(head, "Transfer-Encoding", "chunked");
  head += "\r\n";

  if (!send_body) return sink(head);
  if (!response.gzip) {
    if (!response.file) {
      head += response.body;
      return sink(head);
    }
    if (Status s = sink(head); !s) return s;
    return ForEachBodyBlock(response, sink);
  }

  // Compressed: chunked on HTTP/1.1; HTTP/1.0 ends the body by closing.
  const bool frame = options.version == 11;
  // File bodies and in-memory bodies over 256 KiB take the streaming path below.
  if (!response.file && response.body.size() <= kWholeGzipLimit) {
    // A small body in memory (every JSON answer of ordinary size) is
    // compressed at once and sent with its head.
    const std::string compressed = GzipWhole(response.body);
    if (frame) {
      head += ChunkFrame(compressed);
      head += "0\r\n\r\n";
    } else {
      head += compressed;
    }
    return sink(head);
  }
  if (Status s = sink(head); !s) return s;
  GzipCompressor compressor;
  std::string compressed;
  auto flush = [&]() -> Status {
    // An empty chunk would read as the terminating zero-size chunk, so nothing is sent until the
    // compressor has produced output.
    if (compressed.empty()) return OkStatus();
    Status s = sink(frame ? ChunkFrame(compressed) : compressed);
    compressed.clear();
    return s;
  };
  Status streamed = ForEachBodyBlock(response, [&](std::string_view block) -> Status {
    compressor.Write(block, compressed);
    return compressed.size() >= kFileBlock ? flush() : OkStatus();
  });
  if (!streamed) return streamed;
  // Finish appends the compressor's last output, which is flushed before the closing zero-size
  // chunk.
  compressor.Finish(compressed);
  if (Status s = flush(); !s) return s;
  return frame ? sink("0\r\n\r\n") : OkStatus();
}

}  // namespace tolva::http
