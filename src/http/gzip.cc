/*
 * Produces gzip output with one fixed header in two ways: GzipCompressor streams through zlib,
 * taking any number of Write calls and then one Finish, and keeps its z_stream and header alive
 * between calls; GzipWhole compresses a whole buffer in one libdeflate call and then patches two
 * header bytes so both paths give the same header. The constructor and destructor pair
 * deflateInit2 with deflateEnd.
 */
#include "http/gzip.h"

#include <libdeflate.h>

#include <memory>
#include <new>

namespace tolva::http {
namespace {

constexpr int kLevel = 6;
constexpr int kGzipWindowBits = 15 + 16;  // 32 KiB window, gzip wrapper
constexpr int kMemLevel = 8;
constexpr int kOsUnknown = 255;

}  // namespace

GzipCompressor::GzipCompressor() {
  if (deflateInit2(&stream_, kLevel, Z_DEFLATED, kGzipWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::bad_alloc();  // zlib fails here only when out of memory
  }
  // zlib keeps a pointer to header_ until the header is written, so it must be a member and not a
  // local.
  header_.os = kOsUnknown;
  deflateSetHeader(&stream_, &header_);
}

GzipCompressor::~GzipCompressor() { deflateEnd(&stream_); }

// Each pass grows `out` by deflateBound of the remaining input plus 64 bytes of slack, lets
// deflate write into that tail, then trims `out` to what was written. With Z_FINISH the loop goes
// on until Z_STREAM_END, because the trailer may not fit in one pass.
void GzipCompressor::Run(std::string_view input, int flush, std::string& out) {
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream_.avail_in = static_cast<uInt>(input.size());
  int rc;
  do {
    const size_t old_size = out.size();
    const size_t room = deflateBound(&stream_, stream_.avail_in) + 64;
    out.resize(old_size + room);
    stream_.next_out = reinterpret_cast<Bytef*>(out.data() + old_size);
    stream_.avail_out = static_cast<uInt>(room);
    rc = deflate(&stream_, flush);
    out.resize(old_size + room - stream_.avail_out);
  } while (stream_.avail_in > 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
}

void GzipCompressor::Write(std::string_view input, std::string& out) {
  // Large inputs go in pieces: avail_in is 32 bits wide.
  constexpr size_t kPiece = 1 << 20;
  while (!input.empty()) {
    const std::string_view piece = input.substr(0, kPiece);
    Run(piece, Z_NO_FLUSH, out);
    input.remove_prefix(piece.size());
  }
}

// Empty input with Z_FINISH flushes what deflate still holds and writes the trailer.
void GzipCompressor::Finish(std::string& out) { Run({}, Z_FINISH, out); }

namespace {

struct CompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

// Header bytes 8 (extra flags) and 9 (operating system), as zlib writes them
// at level 6 with our header: no flag, "unknown".
constexpr size_t kExtraFlagsByte = 8;
constexpr size_t kOsByte = 9;

}  // namespace

std::string GzipWhole(std::string_view input) {
  // Allocated on a thread's first call and freed by CompressorDeleter when the thread ends.
  thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(kLevel));
  if (compressor == nullptr) throw std::bad_alloc();
  // The buffer is sized to the library's bound, so a zero result cannot mean a lack of room.
  std::string out(libdeflate_gzip_compress_bound(compressor.get(), input.size()), '\0');
  const size_t size = libdeflate_gzip_compress(compressor.get(), input.data(), input.size(),
                                               out.data(), out.size());
  if (size == 0) throw std::bad_alloc();  // the bound always fits
  out.resize(size);
  // Overwrites whatever libdeflate put in these two bytes, so that GzipWhole output carries the
  // same header as the stream.
  out[kExtraFlagsByte] = 0;
  out[kOsByte] = static_cast<char>(kOsUnknown);
  return out;
}

}  // namespace tolva::http
