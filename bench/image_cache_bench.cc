// The image cache at library scale: building it from disk against the cost
// of reading the same documents, listing and searching, the cache update of
// one save, memory per cached image, and the latency of another workspace's
// read while a build runs.
//
//   image_cache_bench generate <workspace_dir> <count> [seed]
//       Writes <workspace_dir>/images/<id>.image/imageinfo.json for `count`
//       images (documents only, no pictures) and a marker file; does nothing
//       when the marker says the same count and seed are there already.
//   image_cache_bench quarter-tags [seed]
//       Prints the ids of the two tags that about a quarter of the images
//       carry each (for the HTTP listing benchmark).
//   image_cache_bench run <workspace_dir> [--repeats N] [--latency] [--query-seconds S]
//       Measures the workspace; prints a readable report and one
//       "RESULT <name> <value>" line per figure for bench/run_image_bench.sh.
//
// Every figure is a median of repeated runs in this process; the files are
// in the page cache (generated just before, or read by the first floor run),
// so both the floor and the build are warm.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helper/allocator_tuning.h"
#include "helper/timestamp.h"
#include "json/record.h"
#include "model/image.h"
#include "model/image_cache.h"
#include "model/image_lock.h"
#include "model/image_search.h"
#include "model/tag.h"
#include "model/workspace.h"

namespace {

using tolva::helper::Timestamp;
using tolva::model::Image;
using tolva::model::ImageCacheLock;
using tolva::model::Workspace;
using Clock = std::chrono::steady_clock;

// Seed used by generate and quarter-tags when none is given. Every tag id and every generated
// field follows from it, and run reads it back from the marker, so all three commands agree on the
// same tag ids.
constexpr uint64_t kDefaultSeed = 20261215;
// Regular tags for generated images are drawn from this many ids, and so are the tags of the new
// images in RunUpdates.
constexpr int kTagPoolSize = 200;
// The number of distinct pool tags each generated image gets. Up to two quarter tags may be added
// on top, so an image carries 4 to 6 tags.
constexpr int kTagsPerImage = 4;
// The workspace id every generated library is measured under.
constexpr const char* kWorkspaceId = "6b1f3c2e-8a4d-4f5b-9c7e-1d2a3b4c5d6e";
// Only RunLatency uses this id, for a second workspace. Its cache and its ImageCacheLock are keyed
// on an id different from kWorkspaceId's.
constexpr const char* kOtherWorkspaceId = "0d9e8f7a-6b5c-4d3e-8f1a-2b3c4d5e6f70";

// Every failure in the benchmark ends here with exit status 1, so a partial report is never
// followed by further RESULT lines.
[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "image_cache_bench: %s\n", message.c_str());
  std::exit(1);
}

// Fractional microseconds on the steady clock. All timings are kept in µs and divided by 1000 only
// where they are printed as ms.
double MicrosSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Summary of one set of timings. A samples value of 0 marks an empty set, whose other fields stay
// 0.
struct Stats {
  double median = 0;
  double p99 = 0;
  double max = 0;
  size_t samples = 0;
};

// Takes the samples by value, so sorting never reorders the caller's vector.
Stats Summarise(std::vector<double> samples) {
  Stats stats;
  if (samples.empty()) return stats;
  std::sort(samples.begin(), samples.end());
  stats.samples = samples.size();
  const size_t n = samples.size();
  // With an even count the median is the mean of the two middle values. For n = 4 that is
  // (samples[1] + samples[2]) / 2.
  stats.median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  // The index is floor(n * 0.99), clamped to n - 1. For n = 1000 it is 990. For n = 7 it is
  // floor(6.93) = 6, the maximum, so with few samples p99 equals max.
  stats.p99 = samples[std::min(n - 1, static_cast<size_t>(static_cast<double>(n) * 0.99))];
  stats.max = samples.back();
  return stats;
}

// The line format the run script reads: a name and a value with three decimals.
void Emit(const std::string& name, double value) {
  std::printf("RESULT %s %.3f\n", name.c_str(), value);
}

// --- generation ------------------------------------------------------------

std::string Uuid(std::mt19937_64& rng) {
  // Sets the version nibble to 4 and the top two bits of the low word to 10, the version-4 UUID
  // layout. Each call takes exactly two draws, so the order of calls decides every later id.
  const uint64_t high = (rng() & 0xffffffffffff0fffULL) | 0x0000000000004000ULL;
  const uint64_t low = (rng() & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;
  char text[40];
  // The high word becomes the 8-4-4 hex groups and the low word the 4-12 groups, 36 characters in
  // all.
  std::snprintf(text, sizeof text,
                "%08" PRIx64 "-%04" PRIx64 "-%04" PRIx64 "-%04" PRIx64 "-%012" PRIx64, high >> 32,
                (high >> 16) & 0xffff, high & 0xffff, low >> 48,
                static_cast<uint64_t>(low & 0xffffffffffffULL));
  return text;
}

// The tag ids every library of a seed uses: the pool, then the two tags that
// about a quarter of the images carry each.
struct TagIds {
  std::vector<std::string> pool;
  std::string quarter_a;
  std::string quarter_b;
};

// Uses a generator of its own, derived from the seed, so the tag ids do not shift when the image
// draws change. The quarter tags are drawn after the 200 pool ids.
TagIds MakeTagIds(uint64_t seed) {
  std::mt19937_64 rng(seed ^ 0x7a67ULL);
  TagIds ids;
  for (int i = 0; i < kTagPoolSize; ++i) ids.pool.push_back(Uuid(rng));
  ids.quarter_a = Uuid(rng);
  ids.quarter_b = Uuid(rng);
  return ids;
}

// Generate writes this file last. A marker with matching text therefore means every document was
// written.
std::string MarkerPath(const std::string& dir) { return dir + "/.bench-generated"; }

// Run parses this text back with sscanf("count=%zu seed=%" SCNu64), so the two formats must stay
// in step.
std::string MarkerText(size_t count, uint64_t seed) {
  return "count=" + std::to_string(count) + " seed=" + std::to_string(seed) + "\n";
}

// Loops because write may accept fewer bytes than asked. An existing file is truncated first, and
// any error dies.
void WriteWhole(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Die("open " + path + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0) Die("write " + path + ": " + std::strerror(errno));
    done += static_cast<size_t>(wrote);
  }
  ::close(fd);
}

void MakeDir(const std::string& path) {
  // EEXIST is accepted, so creating a directory that is already there (the other workspace's on a
  // second latency run, for instance) goes on.
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    Die("mkdir " + path + ": " + std::strerror(errno));
  }
}

// Returns the base name and sets `ext` through the reference. The extension draw always comes
// before the style draw, which keeps the rng sequence fixed.
std::string FileNameFor(std::mt19937_64& rng, const Timestamp& at, std::string& ext) {
  static const char* const kPhotoExts[] = {"jpg", "JPG", "jpeg", "png", "PNG", "webp", "gif"};
  ext = kPhotoExts[rng() % std::size(kPhotoExts)];
  char date[32];
  // Adding the offset before gmtime_r gives the wall time at that offset, whatever the process
  // time zone. For example, unix_seconds 0 with offset 32400 prints 09:00:00.
  const time_t seconds = static_cast<time_t>(at.unix_seconds + at.utc_offset_seconds);
  struct tm t {};
  gmtime_r(&seconds, &t);
  switch (rng() % 5) {
    case 0:
      std::strftime(date, sizeof date, "IMG_%Y%m%d_%H%M%S", &t);
      return date;
    case 1:
      // 10000 + (0..89999) is always five digits.
      return "DSC" + std::to_string(10000 + rng() % 90000);
    case 2:
      std::strftime(date, sizeof date, "%Y-%m-%d %H.%M.%S", &t);
      return std::string("スクリーンショット ") + date;
    case 3:
      return "illustration_" + std::to_string(rng() % 5000) + "_final";
    default:
      std::strftime(date, sizeof date, "PXL_%Y%m%d_%H%M%S", &t);
      // The PXL style appends a number from 0 to 999 right after the seconds.
      return date + std::to_string(rng() % 1000);
  }
}

std::string MemoFor(std::mt19937_64& rng) {
  static const char* const kMemos[] = {
      "reference for the cover, lighting from the left",
      "背景資料：夕方の駅前",
      "pose study <hands> & folds",
      "colour palette candidate #3",
      "from the 2022 trip, north gate of the temple",
      "ラフ案。後で差し替え",
  };
  // Seven of the ten values of rng() % 10 give an empty memo, so about 70% of images have none.
  // The others include non-ASCII text and the characters <, > and &.
  if (rng() % 10 < 7) return "";
  return kMemos[rng() % std::size(kMemos)];
}

std::string AuthorFor(std::mt19937_64& rng) {
  static const char* const kAuthors[] = {
      "",          "",       "山田 太郎", "Alice Martin", "pixiv:12345678", "@sketch_daily",
      "佐藤 花子", "Unknown"};
  // Two of the eight entries are empty, so about a quarter of images have no author.
  return kAuthors[rng() % std::size(kAuthors)];
}

// Does nothing when a matching marker exists, and refuses any other existing path. Otherwise it
// builds every Image in memory, assigns groups and only then writes the documents and finally the
// marker.
int Generate(const std::string& dir, size_t count, uint64_t seed) {
  {
    std::ifstream marker(MarkerPath(dir));
    std::stringstream text;
    text << marker.rdbuf();
    // A missing marker fails `marker`, and an empty or different one fails the comparison. Both
    // fall through to generation.
    if (marker && text.str() == MarkerText(count, seed)) {
      std::printf("%s: %zu images already generated\n", dir.c_str(), count);
      return 0;
    }
  }
  // Any existing path without a matching marker is refused, even an empty directory, so a
  // different or half-written library is never added to.
  if (::access(dir.c_str(), F_OK) == 0) {
    Die(dir + " exists without a matching marker; remove it first");
  }
  MakeDir(dir);
  const Workspace workspace{kWorkspaceId, "bench " + std::to_string(count), dir};
  // workspace.json is written by hand with the id and the count-bearing name.
  WriteWhole(dir + "/workspace.json", "{\n  \"workspace_id\": \"" + workspace.id +
                                          "\",\n  \"name\": \"" + workspace.name + "\"\n}");
  const std::string images_dir = dir + "/images";
  MakeDir(images_dir);

  // The tag ids are drawn before the image generator is created, from their own generator.
  const TagIds tag_ids = MakeTagIds(seed);
  // All draws below happen in a fixed order per image, so the same seed and count produce the same
  // library.
  std::mt19937_64 rng(seed);
  auto handle = std::make_shared<const Workspace>(workspace);

  // Creation instants: spread evenly over four years from 2021, a random
  // fraction of a second each, all distinct.
  const int64_t start = 1609426800;  // 2021-01-01T00:00:00+09:00
  // Four 365-day years. Image i is placed at start + span * i / count, so created_at grows with i.
  // For count 4 the images fall at 0, 1, 2 and 3 years after start.
  const int64_t span = 4LL * 365 * 86400;
  // Every record is kept in memory so the group pass below can reach any image before anything is
  // written.
  std::vector<Image> images(count);
  for (size_t i = 0; i < count; ++i) {
    Image& image = images[i];
    image.workspace = handle;
    image.id = Uuid(rng);
    const int64_t seconds =
        start + static_cast<int64_t>(static_cast<double>(span) * static_cast<double>(i) /
                                     static_cast<double>(count));
    // Random nanoseconds within the second, with a fixed offset of +9 hours.
    image.created_at = Timestamp{seconds, static_cast<int32_t>(rng() % 1000000000), 9 * 3600};
    image.file_name = FileNameFor(rng, image.created_at, image.ext);
    // One in three images is portrait. The long side is 1200..5199 and the short side 50..99% of
    // it; for example, long 2000 with a draw of 30 gives 2000 * 80 / 100 = 1600.
    const bool portrait = rng() % 3 == 0;
    const int64_t long_side = 1200 + static_cast<int64_t>(rng() % 4000);
    const int64_t short_side = long_side * (50 + static_cast<int64_t>(rng() % 50)) / 100;
    image.width = portrait ? short_side : long_side;
    image.height = portrait ? long_side : short_side;
    image.memo = MemoFor(rng);
    image.author = AuthorFor(rng);
    std::vector<std::string> tags;
    // Redraws on a repeat until four distinct pool tags are found.
    while (tags.size() < kTagsPerImage) {
      const std::string& tag = tag_ids.pool[rng() % kTagPoolSize];
      if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
    }
    // With probability 1/4, quarter_a goes in at position 0..4; all five positions are valid
    // because `tags` has exactly four entries here. quarter_b follows at any of size + 1
    // positions. Tags are therefore not in sorted order.
    if (rng() % 4 == 0)
      tags.insert(tags.begin() + static_cast<ptrdiff_t>(rng() % 5), tag_ids.quarter_a);
    if (rng() % 4 == 0) {
      tags.insert(tags.begin() + static_cast<ptrdiff_t>(rng() % (tags.size() + 1)),
                  tag_ids.quarter_b);
    }
    image.tags = std::vector<tolva::model::TagId>(tags.begin(), tags.end());
  }

  // Groups: 3,000 of 3 to 10 members (fewer in a small library), members
  // drawn at random, positions 1..n, one thumbnail each.
  const size_t group_count = std::min<size_t>(3000, count / 20);
  // A shuffled index order makes group members random images. next_member only advances, so no
  // image joins two groups.
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  size_t next_member = 0;
  for (size_t g = 0; g < group_count; ++g) {
    const std::string group_id = Uuid(rng);
    // A group has 3 to 10 members (6.5 on average) and one member index as thumbnail. For count
    // 1,000 there are 50 groups covering about 325 images. At most count / 20 * 10 images are
    // used, never more than half the library.
    const size_t members = 3 + rng() % 8;
    const size_t thumb = rng() % members;
    for (size_t m = 0; m < members && next_member < count; ++m) {
      Image& image = images[order[next_member++]];
      image.group_id = group_id;
      // Group positions start at 1.
      image.sort_of_group = static_cast<int64_t>(m + 1);
      image.is_group_thumb_nail = m == thumb;
    }
  }

  // Only writing is timed; building the records in memory is not.
  const auto started = Clock::now();
  for (size_t i = 0; i < count; ++i) {
    const Image& image = images[i];
    const std::string image_dir = images_dir + "/" + image.id + ".image";
    MakeDir(image_dir);
    auto text = tolva::json::EncodeJson(image, tolva::json::JsonWriter::Layout::kIndented);
    if (!text) Die("encode: " + text.error().message());
    WriteWhole(image_dir + "/imageinfo.json", *text);
    // Progress goes to stderr every 100,000 documents, keeping stdout for the report.
    if ((i + 1) % 100000 == 0) {
      std::fprintf(stderr, "  %zu / %zu written (%.0f s)\n", i + 1, count,
                   MicrosSince(started) / 1e6);
    }
  }
  // The marker comes last, so an interrupted generate leaves no marker, and the next generate
  // refuses the directory.
  WriteWhole(MarkerPath(dir), MarkerText(count, seed));
  std::printf("%s: %zu images generated in %.1f s\n", dir.c_str(), count,
              MicrosSince(started) / 1e6);
  return 0;
}

// --- measuring -------------------------------------------------------------

// Resident and peak resident set size in KiB, from /proc/self/status.
void ReadRss(long& rss_kib, long& hwm_kib) {
  // Values are in kB as /proc reports them. Both stay 0 if a line is missing.
  std::ifstream status("/proc/self/status");
  std::string line;
  rss_kib = hwm_kib = 0;
  while (std::getline(status, line)) {
    // strtol starts after the six-character prefix and skips the padding spaces itself.
    if (line.rfind("VmRSS:", 0) == 0) rss_kib = std::strtol(line.c_str() + 6, nullptr, 10);
    if (line.rfind("VmHWM:", 0) == 0) hwm_kib = std::strtol(line.c_str() + 6, nullptr, 10);
  }
}

// The floor of a build: list the images directory (sorted in byte order, as
// the build lists it), then open, read and close every entry's
// imageinfo.json in that order. Gives the bytes read.
size_t ReadFloor(const std::string& images_dir) {
  // Every entry except . and .. is listed. Entries whose imageinfo.json cannot be opened add
  // nothing below.
  DIR* dir = ::opendir(images_dir.c_str());
  if (dir == nullptr) Die("opendir " + images_dir);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  // std::string ordering compares bytes, giving the same order as a byte-order listing.
  std::sort(names.begin(), names.end());
  size_t total = 0;
  // One 16 KiB buffer is reused for every file. Only the byte count is kept, and a read error ends
  // that file quietly.
  char buffer[16384];
  std::string path;
  for (const std::string& name : names) {
    path.assign(images_dir).append("/").append(name).append("/imageinfo.json");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got <= 0) break;
      total += static_cast<size_t>(got);
    }
    ::close(fd);
  }
  return total;
}

// The workspace's cache lock is held across both the reset and the build, so anything taking that
// lock waits for the whole build. Returns µs.
double TimedBuild(const Workspace& workspace) {
  ImageCacheLock lock(workspace.id);
  // A cold build: the registry holds no cache (dropping the previous one is
  // not timed).
  tolva::model::ResetImageCache();
  const auto started = Clock::now();
  // Only the build from disk is timed. It runs on an empty registry because of the reset just
  // before.
  if (auto built = tolva::model::refleshImageCache(workspace); !built) {
    Die("build: " + built.error().message());
  }
  return MicrosSince(started);
}

// Dies if acquisition fails or yields a null cache. The returned reference points into the
// registry's cache, and every caller holds ImageCacheLock while it uses it.
tolva::model::imageCache& CacheOf(const Workspace& workspace) {
  auto cache = tolva::model::acquireImageCache(workspace);
  if (!cache || *cache == nullptr) Die("no cache");
  return **cache;
}

// Repeats `run` for about `seconds` (at least 7 and at most 2,000 times,
// after 3 unmeasured) and summarises the time of one call in µs.
template <typename F>
Stats Repeat(double seconds, F&& run) {
  // Three calls go unrecorded before measuring starts.
  for (int i = 0; i < 3; ++i) run();
  std::vector<double> samples;
  const auto started = Clock::now();
  // Stops at 2,000 samples. Otherwise it continues while there are fewer than 7 or time remains. A
  // 10 µs call ends at 2,000 samples after about 20 ms; a call of one second with seconds = 1
  // still runs 7 times.
  while (samples.size() < 2000 && (samples.size() < 7 || MicrosSince(started) < seconds * 1e6)) {
    const auto one = Clock::now();
    run();
    samples.push_back(MicrosSince(one));
  }
  return Summarise(std::move(samples));
}

// `matches` is computed from the cache before timing. It sets the last page and is printed next to
// each figure.
struct QueryKind {
  std::string name;
  std::vector<std::string> tags;
  std::string type;
  size_t matches = 0;
};

size_t PageCount(size_t matches) {
  // Ceiling division. With P images per page, 2P + 1 matches give 3 pages, and 0 matches give 0,
  // which RunQueries raises to 1.
  return (matches + tolva::model::kImagesPerPage - 1) / tolva::model::kImagesPerPage;
}

void RunQueries(const Workspace& workspace, const TagIds& tag_ids, double seconds) {
  std::vector<QueryKind> kinds = {
      {"all", {}, "or", 0},
      {"or", {tag_ids.quarter_a, tag_ids.quarter_b}, "or", 0},
      {"and", {tag_ids.quarter_a, tag_ids.quarter_b}, "and", 0},
  };
  {
    ImageCacheLock lock(workspace.id);
    auto& cache = CacheOf(workspace);
    // The unfiltered count is the size of GroupedSortedImages.
    kinds[0].matches = cache.GroupedSortedImages().size();
    const auto* a = cache.TagImages(tag_ids.quarter_a);
    const auto* b = cache.TagImages(tag_ids.quarter_b);
    if (a == nullptr || b == nullptr) Die("quarter tags missing");
    // std::set_intersection needs both key lists in the same ascending order. The OR count is |A|
    // + |B| - |A∩B|; for example, 250 + 240 - 60 = 430.
    std::vector<tolva::model::ImageOrderKey> ka = a->Keys(), kb = b->Keys(), both;
    std::set_intersection(ka.begin(), ka.end(), kb.begin(), kb.end(), std::back_inserter(both));
    kinds[1].matches = ka.size() + kb.size() - both.size();
    kinds[2].matches = both.size();
  }
  std::printf(
      "\nQueries (µs per call: median / p99; page 900 past the end of a shorter "
      "result is still measured):\n");
  for (const QueryKind& kind : kinds) {
    Emit("matches_" + kind.name, static_cast<double>(kind.matches));
    // At least page 1, so an empty result still has a last page to measure.
    const size_t last = std::max<size_t>(1, PageCount(kind.matches));
    const std::pair<std::string, uint64_t> pages[] = {{"p1", 1}, {"p900", 900}, {"last", last}};
    for (const auto& [label, page] : pages) {
      size_t got = 0;
      const Stats stats = Repeat(seconds, [&] {
        // The lock is taken inside the timed call, so its cost is part of each sample.
        ImageCacheLock lock(workspace.id);
        auto result = tolva::model::SearchImages(workspace, kind.tags, kind.type, page);
        if (!result) Die("search: " + result.error().message());
        // A null page counts as zero records.
        got = *result ? (*result)->size() : 0;
      });
      std::printf("  %-4s page %-6" PRIu64 " %9.1f / %9.1f   (%zu records; %zu matches)\n",
                  kind.name.c_str(), page, stats.median, stats.p99, got, kind.matches);
      Emit("q_" + kind.name + "_" + label, stats.median);
      Emit("q_" + kind.name + "_" + label + "_p99", stats.p99);
      Emit("q_" + kind.name + "_" + label + "_records", static_cast<double>(got));
      // Records which page number "last" stood for.
      if (label == "last") Emit("q_" + kind.name + "_last_page", static_cast<double>(page));
    }
  }
}

// The cache update of one save, the document write not counted. Each change
// is undone (untimed) before the next, so the library stays as generated
// apart from the new images.
void RunUpdates(const Workspace& workspace, const TagIds& tag_ids, uint64_t seed) {
  // The lock is held for the whole function, which keeps the reference from CacheOf usable
  // throughout.
  constexpr size_t kRounds = 1000;
  // Uses a generator of its own, so these draws leave the library's sequence alone.
  std::mt19937_64 rng(seed ^ 0x5eedULL);
  ImageCacheLock lock(workspace.id);
  auto& cache = CacheOf(workspace);

  // The records, oldest first; the ungrouped ones in the older half; the
  // groups with their thumbnail and another member.
  std::vector<Image*> old_ungrouped;
  // Keyed by group id. Each entry collects the thumbnail and the first non-thumbnail member met in
  // time order.
  std::map<std::string, std::pair<Image*, Image*>> groups;  // thumbnail, other member
  const auto keys = cache.SortedImages().Keys();
  for (size_t i = 0; i < keys.size(); ++i) {
    Image* image = cache.ImageAt(keys[i]);
    if (image->group_id.empty()) {
      // `i` is the position in creation order, so only ungrouped images in the older half are
      // changed.
      if (i < keys.size() / 2) old_ungrouped.push_back(image);
      continue;
    }
    auto& [thumb, other] = groups[image->group_id];
    if (image->is_group_thumb_nail) {
      thumb = image;
    } else if (other == nullptr) {
      other = image;
    }
  }
  std::vector<std::pair<Image*, Image*>> group_list;
  for (const auto& [id, members] : groups) {
    // Groups with no thumbnail or no second member are left out.
    if (members.first != nullptr && members.second != nullptr) group_list.push_back(members);
  }
  if (old_ungrouped.empty() || group_list.empty()) Die("library too small for the update cases");

  std::printf("\nCache update of one save (µs: median / p99 / max, %zu rounds):\n", kRounds);
  auto report = [](const std::string& name, const Stats& stats) {
    std::printf("  %-24s %8.2f / %8.2f / %8.1f\n", name.c_str(), stats.median, stats.p99,
                stats.max);
    Emit("u_" + name, stats.median);
    Emit("u_" + name + "_p99", stats.p99);
    Emit("u_" + name + "_max", stats.max);
  };

  {  // A new image, the newest of the library.
    std::vector<double> samples;
    // Read before any image is added: the newest creation time in the generated library.
    const auto newest = cache.ImageAt(keys.back())->created_at;
    for (size_t i = 0; i < kRounds; ++i) {
      Image image = tolva::model::NewImage(cache.workspace());
      image.id = Uuid(rng);
      image.file_name = "IMG_new_" + std::to_string(i);
      image.ext = "jpg";
      image.width = 4032;
      image.height = 3024;
      // Each new image comes a minute after the previous one, so it is always the newest. These
      // images are never removed, which is why the cache grows by kRounds.
      image.created_at = Timestamp{newest.unix_seconds + 60 + static_cast<int64_t>(i) * 60,
                                   static_cast<int32_t>(rng() % 1000000000), 9 * 3600};
      std::vector<std::string> tags;
      for (int t = 0; t < kTagsPerImage; ++t) tags.push_back(tag_ids.pool[rng() % kTagPoolSize]);
      std::sort(tags.begin(), tags.end());
      // Four draws, deduplicated after sorting, leave 1 to 4 sorted tags.
      tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
      image.tags = std::vector<tolva::model::TagId>(tags.begin(), tags.end());
      const auto started = Clock::now();
      // Only the cache insertion is timed. No document is written.
      tolva::model::createImageCache(image);
      samples.push_back(MicrosSince(started));
    }
    report("new_image", Summarise(std::move(samples)));
  }

  {  // A tag added to an old image, and removed again.
    std::vector<double> added, removed;
    for (size_t i = 0; i < kRounds; ++i) {
      Image* cached = old_ungrouped[rng() % old_ungrouped.size()];
      const Image previous = *cached;
      Image next = previous;
      std::string tag;
      // Redraws until the tag is one the image lacks, so each round really adds a tag.
      do tag = tag_ids.pool[rng() % kTagPoolSize];
      while (next.HasTag(tag));
      next.tags->push_back(tag);
      auto started = Clock::now();
      // updateImageCache takes the new record first and the old one second. Calling it again with
      // the two swapped restores the cached record, and that call is timed as the removal.
      tolva::model::updateImageCache(next, previous);
      added.push_back(MicrosSince(started));
      started = Clock::now();
      tolva::model::updateImageCache(previous, next);
      removed.push_back(MicrosSince(started));
    }
    report("tag_added", Summarise(std::move(added)));
    report("tag_removed", Summarise(std::move(removed)));
  }

  {  // An ungrouped image moved into a group (it leaves the listing), and out.
    std::vector<double> joined, left;
    for (size_t i = 0; i < kRounds; ++i) {
      Image* cached = old_ungrouped[rng() % old_ungrouped.size()];
      // Only the chosen group's id is used. `first` is that group's thumbnail.
      const Image* member = group_list[rng() % group_list.size()].first;
      const Image previous = *cached;
      Image next = previous;
      next.group_id = member->group_id;
      // 11 lies past the largest position the generator assigns (10).
      next.sort_of_group = 11;
      next.is_group_thumb_nail = false;
      auto started = Clock::now();
      tolva::model::updateImageCache(next, previous);
      joined.push_back(MicrosSince(started));
      started = Clock::now();
      tolva::model::updateImageCache(previous, next);
      left.push_back(MicrosSince(started));
    }
    report("group_joined", Summarise(std::move(joined)));
    report("group_left", Summarise(std::move(left)));
  }

  {  // A group's thumbnail moved to another member: two saves, the old
     // thumbnail's and the new one's, timed together; then moved back.
    std::vector<double> moved;
    for (size_t i = 0; i < kRounds; ++i) {
      const auto [thumb, other] = group_list[rng() % group_list.size()];
      const Image thumb_before = *thumb;
      const Image other_before = *other;
      Image thumb_after = thumb_before;
      thumb_after.is_group_thumb_nail = false;
      Image other_after = other_before;
      other_after.is_group_thumb_nail = true;
      const auto started = Clock::now();
      // The old thumbnail is cleared first, so the group has no thumbnail between the two saves.
      // The untimed undo runs in reverse order to restore both records.
      tolva::model::updateImageCache(thumb_after, thumb_before);
      tolva::model::updateImageCache(other_after, other_before);
      moved.push_back(MicrosSince(started));
      tolva::model::updateImageCache(other_before, other_after);
      tolva::model::updateImageCache(thumb_before, thumb_after);
    }
    report("thumbnail_moved", Summarise(std::move(moved)));
  }
  // kRounds more images than were generated, because the new images stay.
  std::printf("  (cache now holds %zu images)\n", cache.size());
}

// The latency of GET /api/v1/tags of another workspace, as its model work:
// loading that workspace's tags.json, about every 200 µs from a second
// thread; first with nothing else running, then during a cold build.
void RunLatency(const Workspace& workspace, const std::string& other_dir) {
  // Creates the second workspace's directory next to the library, with 50 tags saved in tags.json;
  // every seventh tag is created with the third field true.
  MakeDir(other_dir);
  const Workspace other{kOtherWorkspaceId, "other", other_dir};
  {
    tolva::model::Tags tags = tolva::model::NewTags(other);
    std::mt19937_64 rng(7);
    tags.list.emplace();
    for (int i = 0; i < 50; ++i) {
      tags.list->push_back({Uuid(rng), "tag " + std::to_string(i), i % 7 == 0, ""});
    }
    if (auto saved = tags.Save(); !saved) Die("tags: " + saved.error().message());
  }
  // An empty images directory: the other workspace's listing is served
  // from an (empty) cache of its own.
  MakeDir(other_dir + "/images");
  // load_tags takes no cache lock. list_images takes the lock for the other workspace's id, not
  // the one TimedBuild holds.
  auto load_tags = [&] {
    tolva::model::Tags tags = tolva::model::NewTags(other);
    if (auto loaded = tags.Load(); !loaded) Die("tags load: " + loaded.error().message());
  };
  auto list_images = [&] {
    ImageCacheLock lock(other.id);
    auto page = tolva::model::SearchImages(other, {}, "or", 1);
    if (!page) Die("other listing: " + page.error().message());
  };
  // Runs `request` about every 200 µs on another thread while `work` runs
  // on this one; the time of each request in µs.
  auto during = [](const auto& request, const auto& work) {
    // Only the thread writes `samples`, and they are read after join, so the vector needs no lock.
    // Only the stop flag is atomic.
    std::atomic<bool> stop{false};
    std::vector<double> samples;
    std::thread thread([&] {
      while (!stop.load()) {
        const auto started = Clock::now();
        request();
        samples.push_back(MicrosSince(started));
        // The real interval is the request time plus the 200 µs sleep plus scheduling delay.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    work();
    stop = true;
    thread.join();
    return Summarise(std::move(samples));
  };
  // The baseline: three seconds with nothing else running on this thread.
  auto idle = [] { std::this_thread::sleep_for(std::chrono::seconds(3)); };
  double build_us = 0;
  // Stores the build time through the reference, so the lines below print the build that ran
  // during the previous measurement.
  auto build = [&] { build_us = TimedBuild(workspace); };
  // Discards the byte count and keeps only the disk reading, without building a cache.
  auto floor = [&] { ReadFloor(workspace.path + "/images"); };

  std::printf(
      "\nAnother workspace's requests on a second thread, every 200 µs "
      "(µs: median / p99 / max, samples):\n");
  auto report = [](const char* name, const char* key, const Stats& stats) {
    std::printf("  %-36s %8.1f / %8.1f / %8.1f  (%zu)\n", name, stats.median, stats.p99, stats.max,
                stats.samples);
    Emit(std::string(key) + "_p50", stats.median);
    Emit(std::string(key) + "_p99", stats.p99);
    Emit(std::string(key) + "_max", stats.max);
  };
  report("tags.json load, idle", "lat_idle", during(load_tags, idle));
  report("tags.json load, during the floor read", "lat_floor", during(load_tags, floor));
  report("tags.json load, during a cold build", "lat_build", during(load_tags, build));
  std::printf("    (build took %.0f ms)\n", build_us / 1000);
  report("image listing, idle", "list_idle", during(list_images, idle));
  report("image listing, during a cold build", "list_build", during(list_images, build));
  std::printf("    (build took %.0f ms)\n", build_us / 1000);
}

// Reads count and seed back from the marker. The tag ids and the cache-size check below depend on
// them.
int Run(const std::string& dir, int repeats, bool latency, double query_seconds) {
  std::ifstream marker(MarkerPath(dir));
  size_t count = 0;
  uint64_t seed = 0;
  {
    std::string line;
    std::getline(marker, line);
    if (std::sscanf(line.c_str(), "count=%zu seed=%" SCNu64, &count, &seed) != 2) {
      Die(dir + ": not a generated library (run generate first)");
    }
  }
  const Workspace workspace{kWorkspaceId, "bench", dir};
  const TagIds tag_ids = MakeTagIds(seed);
  std::printf("library %s: %zu images\n", dir.c_str(), count);
  Emit("images", static_cast<double>(count));

  // Build against floor, alternately; the first build also gives the
  // memory the cache holds.
  std::vector<double> floors, builds;
  long rss_before = 0, rss_after = 0, hwm = 0;
  size_t heap_before = 0, heap_after = 0;
  size_t bytes = 0;
  // Floor and build alternate every round. The first floor read also brings the documents into the
  // page cache.
  for (int r = 0; r < repeats; ++r) {
    auto started = Clock::now();
    bytes = ReadFloor(dir + "/images");
    floors.push_back(MicrosSince(started));
    if (r == 0) {
      // Releases free heap before the first build, so the RSS and heap differences reflect mostly
      // what the cache keeps.
      malloc_trim(0);
      ReadRss(rss_before, hwm);
      // mallinfo2().uordblks is glibc's count of heap bytes in use.
      heap_before = mallinfo2().uordblks;
    }
    builds.push_back(TimedBuild(workspace));
    if (r == 0) {
      // The second read overwrites `hwm`, so the peak reported includes the first build.
      ReadRss(rss_after, hwm);
      heap_after = mallinfo2().uordblks;
    }
    std::fprintf(stderr, "  round %d: floor %.0f ms, build %.0f ms\n", r + 1, floors.back() / 1000,
                 builds.back() / 1000);
  }
  const Stats floor = Summarise(floors), build = Summarise(builds);
  size_t cached = 0;
  {
    ImageCacheLock lock(workspace.id);
    cached = CacheOf(workspace).size();
  }
  // Every generated document must be in the cache, or the per-image figures would describe a
  // different library.
  if (cached != count) Die("the cache holds " + std::to_string(cached) + " images");
  // The RSS difference in KiB times 1024, divided by the image count. For example, 400,000 KiB
  // over 1,000,000 images gives 409.6 bytes.
  const double per_image =
      static_cast<double>(rss_after - rss_before) * 1024.0 / static_cast<double>(count);
  std::printf("\nCold build (%d rounds each, warm page cache; ms, median):\n", repeats);
  std::printf("  floor (list + open/read/close, %zu bytes)  %9.1f\n", bytes, floor.median / 1000);
  std::printf("  refleshImageCache                         %9.1f   ratio %.2fx\n",
              build.median / 1000, build.median / floor.median);
  std::printf(
      "\nMemory: RSS %ld KiB before, %ld KiB after the first build: %.0f bytes per image "
      "(peak RSS %ld KiB)\n",
      rss_before, rss_after, per_image, hwm);
  const double heap_per_image =
      (static_cast<double>(heap_after) - static_cast<double>(heap_before)) /
      static_cast<double>(count);
  std::printf("  heap in use: %.0f bytes per image; sizeof(Image) %zu\n", heap_per_image,
              sizeof(Image));
  Emit("heap_bytes_per_image", heap_per_image);
  Emit("floor_ms", floor.median / 1000);
  Emit("build_ms", build.median / 1000);
  // The ratio of the two medians, so build rounds are not paired with floor rounds.
  Emit("build_ratio", build.median / floor.median);
  Emit("bytes_per_image", per_image);
  // Uses the byte total of the last floor read.
  Emit("doc_bytes_per_image", static_cast<double>(bytes) / static_cast<double>(count));

  // Queries see the cache as built. RunUpdates then adds images that exist only in the cache, and
  // RunLatency's cold builds replace that cache from disk.
  RunQueries(workspace, tag_ids, query_seconds);
  RunUpdates(workspace, tag_ids, seed);
  if (latency) RunLatency(workspace, dir + "-other");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before any document is parsed or built.
  tolva::helper::TuneAllocatorForDocuments();
  if (argc >= 4 && std::strcmp(argv[1], "generate") == 0) {
    const uint64_t seed = argc >= 5 ? std::strtoull(argv[4], nullptr, 10) : kDefaultSeed;
    // The count comes from strtoull, so non-numeric text becomes 0.
    return Generate(argv[2], std::strtoull(argv[3], nullptr, 10), seed);
  }
  // Prints the two ids on one line, for the HTTP listing run to query.
  if (argc >= 2 && std::strcmp(argv[1], "quarter-tags") == 0) {
    const uint64_t seed = argc >= 3 ? std::strtoull(argv[2], nullptr, 10) : kDefaultSeed;
    const TagIds ids = MakeTagIds(seed);
    std::printf("%s %s\n", ids.quarter_a.c_str(), ids.quarter_b.c_str());
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "run") == 0) {
    int repeats = 3;
    bool latency = false;
    double query_seconds = 1.0;
    // A flag missing its value falls through to "unknown argument". --repeats is raised to at
    // least 1.
    for (int i = 3; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--repeats" && i + 1 < argc) {
        repeats = std::max(1, std::atoi(argv[++i]));
      } else if (arg == "--latency") {
        latency = true;
      } else if (arg == "--query-seconds" && i + 1 < argc) {
        query_seconds = std::atof(argv[++i]);
      } else {
        Die("unknown argument " + arg);
      }
    }
    return Run(argv[2], repeats, latency, query_seconds);
  }
  std::fprintf(stderr,
               "usage: image_cache_bench generate <workspace_dir> <count> [seed]\n"
               "       image_cache_bench run <workspace_dir> [--repeats N] [--latency] "
               "[--query-seconds S]\n"
               "       image_cache_bench quarter-tags [seed]\n");
  // Any unrecognised command, or too few arguments, prints usage and exits with status 2.
  return 2;
}
