// Cost of the document layer against the plain file round trip it wraps.
//
//   PlainRoundTrip      write the bytes (create/truncate, one write) and read them back
//   AtomicRoundTrip     the same with the durable replace SaveJson uses (temp, fsync, rename)
//   Codec               encode (indented) + parse + decode, no file access
//   DocumentRoundTrip   SaveJson + ReadJson + decode: what a model Load/Save pair costs
//
// Each runs on a ~400-byte image-record-sized document and on a settings
// document with 1,000 workspaces.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "helper/allocator_tuning.h"
#include "helper/atomic_file.h"
#include "json/record.h"
#include "model/config.h"
#include "model/json_accessor.h"

namespace {

using tolva::json::Field;

// Shaped like an image's metadata document: ids, names, text, numbers,
// time stamps and a short tag list.
struct ImageLikeRecord {
  // The string members below are encoded as JSON text and the numbers as integers, so one record
  // exercises both paths of the codec.
  std::string id = "4f7c2a1e-9b3d-4e8f-a6c5-1d2e3f4a5b6c";
  std::string file_name = "IMG_20221031_101530.jpg";
  std::string author = "山田 太郎";
  std::string memo = "Autumn leaves at the temple <north gate> & the pond";
  int64_t width = 4032;
  int64_t height = 3024;
  int64_t size = 3481203;
  // Left empty, so the record also carries an empty string value.
  std::string image_group_id;
  // The optional is engaged with two entries, so the tags are written as a list of two strings.
  std::optional<std::vector<std::string>> tags = std::vector<std::string>{
      "0b4c3d5e-8f1a-4b2c-9d3e-4f5a6b7c8d9e", "1c5d4e6f-9a2b-4c3d-8e4f-5a6b7c8d9e0f"};
  tolva::helper::Timestamp created_at{1667178930, 123456700, 9 * 3600};
  tolva::helper::Timestamp updated_at{1667178931, 500000000, 9 * 3600};

  // EncodeJson and DecodeJson are given this type below, and this tuple pairs each JSON key with
  // the member it reads and writes.
  static constexpr auto JsonFields() {
    return std::tuple(
        Field("id", &ImageLikeRecord::id), Field("file_name", &ImageLikeRecord::file_name),
        Field("author", &ImageLikeRecord::author), Field("memo", &ImageLikeRecord::memo),
        Field("width", &ImageLikeRecord::width), Field("height", &ImageLikeRecord::height),
        Field("size", &ImageLikeRecord::size),
        Field("image_group_id", &ImageLikeRecord::image_group_id),
        Field("tags", &ImageLikeRecord::tags), Field("created_at", &ImageLikeRecord::created_at),
        Field("updated_at", &ImageLikeRecord::updated_at));
  }
};

// Builds the large settings document: 1,000 entries whose ids and names differ by index.
tolva::model::Config ThousandWorkspaces() {
  tolva::model::Config config;
  config.server_port = 22113;
  // emplace engages the optional with an empty list first; without it the push_back below would go
  // through an empty optional.
  config.workspace_list.emplace();
  for (int i = 0; i < 1000; ++i) {
    char id[40];
    // %08x gives eight hex digits, so i = 255 yields "000000ff" followed by the 28-character tail:
    // 36 characters plus the terminator, within the 40-byte buffer.
    std::snprintf(id, sizeof id, "%08x-8f1a-4b2c-9d3e-4f5a6b7c8d9e", i);
    config.workspace_list->push_back({"/home/user/Pictures/workspace number " + std::to_string(i),
                                      id, "ワークスペース " + std::to_string(i)});
  }
  return config;
}

std::string BenchDir() {
  // A function-local static, so mkdtemp runs once on the first call and every benchmark writes
  // into the same directory. mkdtemp replaces the six X's and creates the directory; if that
  // fails, nothing can be measured, so the process aborts.
  static const std::string dir = [] {
    std::string pattern = "/tmp/tolva-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return dir;
}

template <typename T>
std::string Indented(const T& record) {
  // Plain and atomic round trips write these bytes, so the two differ only in how the file is
  // written.
  return *tolva::json::EncodeJson(record, tolva::json::JsonWriter::Layout::kIndented);
}

std::string ReadAll(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  // Starts at 1 MiB, so the settings document is normally read without growing the buffer.
  std::string content(1 << 20, '\0');
  size_t filled = 0;
  // Reads until read returns 0 at end of file, or a negative value.
  for (ssize_t got; (got = ::read(fd, content.data() + filled, content.size() - filled)) > 0;) {
    filled += static_cast<size_t>(got);
    // The buffer grows only when exactly full, so the next read always has room. A 1.5 MiB file
    // fills 1 MiB, grows to 2 MiB, gets the remaining 0.5 MiB, then reads 0.
    if (filled == content.size()) content.resize(content.size() * 2);
  }
  ::close(fd);
  content.resize(filled);
  return content;
}

template <typename T>
void PlainRoundTrip(benchmark::State& state, T record) {
  // Encoded once, outside the timed loop, so only file access is measured.
  const std::string bytes = Indented(record);
  const std::string path = BenchDir() + "/plain.json";
  for (auto _ : state) {
    // O_TRUNC empties the file left by the previous iteration, so each iteration writes the
    // document afresh.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
    benchmark::DoNotOptimize(ReadAll(path));
  }
  // Counts each document once per iteration, so the throughput figure ignores the read back.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

template <typename T>
void AtomicRoundTrip(benchmark::State& state, T record) {
  const std::string bytes = Indented(record);
  const std::string path = BenchDir() + "/atomic.json";
  for (auto _ : state) {
    // Aborting on failure keeps a failed replace from being reported as a fast one.
    if (!tolva::helper::WriteFileAtomically(path, bytes)) std::abort();
    benchmark::DoNotOptimize(ReadAll(path));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

template <typename T>
void Codec(benchmark::State& state, T record) {
  for (auto _ : state) {
    // Encoding and decoding both sit inside the loop, with a fresh T each time so nothing carries
    // over between iterations.
    const auto text = tolva::json::EncodeJson(record, tolva::json::JsonWriter::Layout::kIndented);
    T decoded;
    if (!tolva::json::DecodeJson(*text, decoded)) std::abort();
    benchmark::DoNotOptimize(decoded);
  }
}

template <typename T>
void DocumentRoundTrip(benchmark::State& state, T record) {
  const std::string path = BenchDir() + "/document.json";
  const tolva::model::FileSystem fs;
  for (auto _ : state) {
    // SaveJson is given the record itself, so, unlike the two file-only round trips, encoding is
    // part of each timed iteration.
    if (!fs.SaveJson(path, record)) std::abort();
    const auto bytes = fs.ReadJson(path);
    T decoded;
    if (!bytes || !tolva::json::DecodeJson(*bytes, decoded)) std::abort();
    benchmark::DoNotOptimize(decoded);
  }
}

// Each capture calls the function with the record as an extra argument. The record is built before
// the timed loop, so building it is not measured.
BENCHMARK_CAPTURE(PlainRoundTrip, image_record, ImageLikeRecord{});
BENCHMARK_CAPTURE(AtomicRoundTrip, image_record, ImageLikeRecord{});
BENCHMARK_CAPTURE(Codec, image_record, ImageLikeRecord{});
BENCHMARK_CAPTURE(DocumentRoundTrip, image_record, ImageLikeRecord{});
BENCHMARK_CAPTURE(PlainRoundTrip, settings_1000, ThousandWorkspaces());
BENCHMARK_CAPTURE(AtomicRoundTrip, settings_1000, ThousandWorkspaces());
BENCHMARK_CAPTURE(Codec, settings_1000, ThousandWorkspaces());
BENCHMARK_CAPTURE(DocumentRoundTrip, settings_1000, ThousandWorkspaces());

}  // namespace

int main(int argc, char** argv) {
  // The server runs with this tuning (main.cpp); measure what it does.
  tolva::helper::TuneAllocatorForDocuments();
  benchmark::Initialize(&argc, argv);
  // Unknown flags end the run with status 1 before any benchmark starts.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
namespace {
// Together with DecodeOnly and ParseOnly, splits the Codec measurement into its parts for the
// settings document. These are registered after the eight above, so they run after them.
template <typename T>
void EncodeOnly(benchmark::State& state, T record) {
  for (auto _ : state)
    benchmark::DoNotOptimize(
        tolva::json::EncodeJson(record, tolva::json::JsonWriter::Layout::kIndented));
}
template <typename T>
void DecodeOnly(benchmark::State& state, T record) {
  // The text is made once, so only decoding into a fresh T is timed. Set against ParseOnly, which
  // parses the same text, this shows what filling the struct adds.
  const std::string text = Indented(record);
  for (auto _ : state) {
    T d;
    if (!tolva::json::DecodeJson(text, d)) std::abort();
    benchmark::DoNotOptimize(d);
  }
}
template <typename T>
void ParseOnly(benchmark::State& state, T record) {
  const std::string text = Indented(record);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tolva::json::ParseJson(text));
  }
}
BENCHMARK_CAPTURE(EncodeOnly, settings_1000, ThousandWorkspaces());
BENCHMARK_CAPTURE(DecodeOnly, settings_1000, ThousandWorkspaces());
BENCHMARK_CAPTURE(ParseOnly, settings_1000, ThousandWorkspaces());
}  // namespace
