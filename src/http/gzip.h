// Streaming gzip compression at the default level (6), with the header the
// front end has always received: no file name, time 0, operating system
// "unknown" (255). Not thread-safe; one per response.
#ifndef TOLVA_HTTP_GZIP_H_
#define TOLVA_HTTP_GZIP_H_

#include <zlib.h>

#include <string>
#include <string_view>

namespace tolva::http {

class GzipCompressor {
 public:
  GzipCompressor();
  ~GzipCompressor();
  GzipCompressor(const GzipCompressor&) = delete;
  GzipCompressor& operator=(const GzipCompressor&) = delete;

  // Compresses `input` and appends what is ready to `out`.
  void Write(std::string_view input, std::string& out);
  // Ends the stream: appends the rest and the trailer.
  void Finish(std::string& out);

 private:
  void Run(std::string_view input, int flush, std::string& out);

  z_stream stream_{};
  gz_header header_{};
};

// The whole of `input` as one gzip member with the same header, for a body
// held in memory: compressed in one call (libdeflate, two to three times as
// fast as the stream above at the same level). Thread-safe (one compressor
// per thread, kept for the thread's life).
std::string GzipWhole(std::string_view input);

}  // namespace tolva::http

#endif  // TOLVA_HTTP_GZIP_H_
