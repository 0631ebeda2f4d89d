// The picture import at photo sizes: ImportPicture (decode, scale onto the
// thumbnail canvas, turn upright, encode) against the floor, libjpeg-turbo's
// own full decode of the same file to memory, and each stage alone; and the
// heap that one import takes at its peak.
//
//   import_bench [data_dir] [rounds]
//   import_bench --repeat FILE N      (N imports of one file, for a profiler)
//
// The pictures are generated once, deterministically, into data_dir
// (default build/bench-data): "photographic" content (smooth gradients with
// fine noise and texture, so that the entropy decoder works as on a photo),
// JPEG at quality 90, 4:2:0, and one PNG with alpha. Every figure is the
// median of `rounds` runs (default 7) in this process, one core.
//
// Heap accounting: this program replaces malloc and friends with counting
// wrappers around glibc's, so libjpeg's allocations are counted as well as
// ours.
#include <malloc.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

// jpeglib.h uses size_t and FILE without declaring them.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include "helper/env.h"
#include "imaging/picture_decoder.h"
#include "model/image.h"
#include "model/image_lock.h"
#include "model/picture_upload.h"
#include "model/workspace.h"
#include "imaging/scaler.h"
#include "imaging/thumbnail.h"
#include "imaging/upright.h"

// ---- heap accounting ------------------------------------------------------

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

size_t g_heap_now = 0;
size_t g_heap_peak = 0;

void* Counted(void* p) {
  if (p != nullptr) {
    g_heap_now += malloc_usable_size(p);
    g_heap_peak = std::max(g_heap_peak, g_heap_now);
  }
  return p;
}

void Uncount(void* p) {
  if (p != nullptr) g_heap_now -= malloc_usable_size(p);
}

}  // namespace

extern "C" {
void* malloc(size_t n) { return Counted(__libc_malloc(n)); }
void* calloc(size_t n, size_t m) { return Counted(__libc_calloc(n, m)); }
void free(void* p) {
  Uncount(p);
  __libc_free(p);
}
void* realloc(void* p, size_t n) {
  Uncount(p);
  void* q = __libc_realloc(p, n);
  if (q == nullptr && n != 0) Counted(p);  // the old block stays
  return Counted(q);
}
void* memalign(size_t alignment, size_t n) { return Counted(__libc_memalign(alignment, n)); }
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
int posix_memalign(void** out, size_t alignment, size_t n) {
  void* p = memalign(alignment, n);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}

namespace {

using namespace tolva::imaging;
using tolva::Result;
using Clock = std::chrono::steady_clock;

// ---- the pictures ----------------------------------------------------------

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

// Smooth colour gradients, a few soft shapes, and fine noise, per channel.
std::vector<uint8_t> Photographic(uint32_t width, uint32_t height, int channels) {
  std::vector<uint8_t> pixels(size_t{width} * height * channels);
  for (uint32_t y = 0; y < height; ++y) {
    const float fy = static_cast<float>(y) / height;
    for (uint32_t x = 0; x < width; ++x) {
      const float fx = static_cast<float>(x) / width;
      const uint32_t noise = Hash(y * 65537u + x);
      const float texture = 14.0f * std::sin(x * 0.21f + 3 * std::sin(y * 0.05f)) *
                            std::sin(y * 0.17f + 2 * std::sin(x * 0.03f));
      uint8_t* p = &pixels[(size_t{y} * width + x) * channels];
      for (int c = 0; c < std::min(channels, 3); ++c) {
        const float base = 128 + 70 * std::sin(5 * fx + 2.1f * c) * std::cos(4 * fy - c) +
                           25 * std::sin(17 * (fx + fy) + c);
        const float v = base + texture + static_cast<float>((noise >> (8 * c)) & 31) - 16;
        p[c] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
      if (channels == 4) {
        // Opaque in the middle, fading to clear at the edges.
        const float edge = std::min({fx, 1 - fx, fy, 1 - fy}) * 8;
        p[3] = static_cast<uint8_t>(255 * std::clamp(edge, 0.0f, 1.0f));
      }
    }
  }
  return pixels;
}

std::string EncodeBenchJpeg(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);  // the generator may print and exit
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t{cinfo.next_scanline} * width * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string jpeg(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return jpeg;
}

std::string EncodeBenchPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::string png(size, '\0');
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr)) {
    std::fprintf(stderr, "png: %s\n", image.message);
    std::exit(1);
  }
  png.resize(size);
  return png;
}

std::string ReadOrMake(const std::string& path, const std::function<std::string()>& make) {
  std::ifstream in(path, std::ios::binary);
  if (in) return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string bytes = make();
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// ---- the floors -------------------------------------------------------------

// libjpeg-turbo's full decode into one buffer, `space` being JCS_RGB or
// JCS_EXT_RGBX.
void FloorJpeg(const std::string& jpeg, J_COLOR_SPACE space, std::vector<uint8_t>& out) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = space;
  jpeg_start_decompress(&cinfo);
  const size_t stride = size_t{cinfo.output_width} * cinfo.output_components;
  out.resize(stride * cinfo.output_height);
  JSAMPROW rows[16];
  while (cinfo.output_scanline < cinfo.output_height) {
    for (int i = 0; i < 16; ++i) {
      rows[i] = &out[std::min<size_t>(cinfo.output_scanline + i, cinfo.output_height - 1) * stride];
    }
    jpeg_read_scanlines(&cinfo, rows, 16);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

void FloorPng(const std::string& png, std::vector<uint8_t>& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  png_image_begin_read_from_memory(&image, png.data(), png.size());
  image.format = PNG_FORMAT_RGBA;
  out.resize(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
}

// ---- timing -----------------------------------------------------------------

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Milliseconds of `run`, median of `rounds`.
double Time(int rounds, const std::function<void()>& run) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return Median(ms);
}

// A decoder over rows decoded beforehand, to time the scaler alone.
class MemoryDecoder final : public PictureDecoder {
 public:
  MemoryDecoder(const PictureInfo& info, const std::vector<uint8_t>& rgba) : rgba_(rgba) {
    info_ = info;
  }
  Result<uint32_t> ReadRows(uint8_t* rows, uint32_t max_rows) override {
    const uint32_t count = std::min(max_rows, info_.height - next_);
    const size_t stride = size_t{info_.width} * 4;
    std::memcpy(rows, &rgba_[next_ * stride], count * stride);
    next_ += count;
    return count;
  }

 private:
  const std::vector<uint8_t>& rgba_;
  uint32_t next_ = 0;
};

void Fail(const char* what, const tolva::Error& error) {
  std::fprintf(stderr, "%s: %s\n", what, error.message().c_str());
  std::exit(1);
}

// The workspace the whole imports write into (build/bench-data/import-ws,
// emptied before and after the run).
std::shared_ptr<const tolva::model::Workspace> g_workspace;

// One whole import, as the upload endpoint makes it: CreateImageAndSave of
// the bytes held in memory (files written, document saved and flushed, the
// cache told).
void CreateOnce(const std::vector<uint8_t>& bytes) {
  tolva::model::Image image = tolva::model::NewImage(g_workspace);
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (tolva::Status created =
          image.CreateImageAndSave("photo.jpg", tolva::model::PictureUpload::InMemory(view));
      !created) {
    Fail("CreateImageAndSave", created.error());
  }
}

// CreateOnce followed by the upload endpoint's three saves (tags, then memo
// and author, then the system tag), each under the workspace's image lock:
// the in-process work of one upload.
void UploadOnce(const std::vector<uint8_t>& bytes) {
  tolva::model::Image image = tolva::model::NewImage(g_workspace);
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (tolva::Status created =
          image.CreateImageAndSave("photo.jpg", tolva::model::PictureUpload::InMemory(view));
      !created) {
    Fail("CreateImageAndSave", created.error());
  }
  const auto lock = tolva::model::LockImages(g_workspace->id);
  for (int step = 0; step < 3; ++step) {
    if (step == 1) image.memo = "m";
    if (step == 2) static_cast<void>(image.AddTag("_system_tag_uncategorized"));
    if (tolva::Status saved = image.Save(); !saved) Fail("Save", saved.error());
  }
}

struct Case {
  const char* name;
  std::string bytes;
  bool is_jpeg;
};

void Measure(const Case& c, int rounds) {
  const std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
  std::vector<uint8_t> scratch;
  double floor_ms;
  const char* floor_name;
  if (c.is_jpeg) {
    const double rgb = Time(rounds, [&] { FloorJpeg(c.bytes, JCS_RGB, scratch); });
    const double rgbx = Time(rounds, [&] { FloorJpeg(c.bytes, JCS_EXT_RGBX, scratch); });
    floor_ms = std::min(rgb, rgbx);
    floor_name = rgb <= rgbx ? "libjpeg RGB" : "libjpeg RGBX";
  } else {
    floor_ms = Time(rounds, [&] { FloorPng(c.bytes, scratch); });
    floor_name = "libpng RGBA";
  }
  scratch = {};

  Result<ImportedPicture> probe = ImportPicture(bytes);
  if (!probe) {
    std::printf("| %s | %.1f ms (%s) | pending: %s | | | | | | | | | | |\n", c.name, floor_ms,
                floor_name,
                probe.error().message().c_str());
    return;
  }
  const double import_ms = Time(rounds, [&] {
    Result<ImportedPicture> imported = ImportPicture(bytes);
    if (!imported) Fail("import", imported.error());
  });
  const double create_ms = Time(rounds, [&] { CreateOnce(bytes); });
  if (c.is_jpeg && c.name[0] == '4') {
    const double upload_ms = Time(rounds, [&] { UploadOnce(bytes); });
    std::printf("in-process upload (CreateImageAndSave and the endpoint's three saves): %.1f ms\n",
                upload_ms);
  }

  // Stages, each alone.
  PictureInfo info;
  std::vector<uint8_t> rgba;
  const double decode_ms = Time(rounds, [&] {
    Result<std::unique_ptr<PictureDecoder>> decoder = OpenPicture(bytes);
    if (!decoder) Fail("open", decoder.error());
    info = (*decoder)->info();
    rgba.resize(size_t{info.width} * info.height * 4);
    uint32_t done = 0;
    while (done < info.height) {
      Result<uint32_t> rows = (*decoder)->ReadRows(&rgba[size_t{done} * info.width * 4], 16);
      if (!rows) Fail("decode", rows.error());
      done += *rows;
    }
  });
  const bool swaps = SwapsAxes(info.orientation);
  const uint32_t thumb_width =
      *ThumbnailWidth(swaps ? info.height : info.width, swaps ? info.width : info.height);
  const uint32_t canvas_width = swaps ? kThumbnailHeight : thumb_width;
  const uint32_t canvas_height = swaps ? thumb_width : kThumbnailHeight;
  std::vector<uint8_t> canvas;
  const double scale_ms = Time(rounds, [&] {
    PictureScaler scaler(info.width, info.height, canvas_width, canvas_height,
                         info.has_alpha && !info.alpha_premultiplied);
    for (uint32_t y = 0; y < info.height; y += 16) {
      scaler.AddRows(&rgba[size_t{y} * info.width * 4], std::min(16u, info.height - y));
    }
    canvas = scaler.TakeCanvas();
  });
  RgbPicture thumbnail;
  thumbnail.width = thumb_width;
  thumbnail.height = kThumbnailHeight;
  thumbnail.rgb.resize(size_t{thumb_width} * kThumbnailHeight * 3);
  const double upright_ms = Time(rounds, [&] {
    TurnUpright(canvas.data(), canvas_width, canvas_height, info.orientation, thumbnail);
  });
  const double encode_ms = Time(rounds, [&] {
    Result<std::string> jpeg = EncodeJpeg(thumbnail, 85);
    if (!jpeg) Fail("encode", jpeg.error());
  });
  const size_t decoded_bytes = size_t{info.width} * info.height * 4;
  rgba = {};

  // The heap of one import: the peak above what was in use before it.
  malloc_trim(0);
  const size_t before = g_heap_now;
  g_heap_peak = g_heap_now;
  {
    Result<ImportedPicture> imported = ImportPicture(bytes);
    if (!imported) Fail("import", imported.error());
  }
  const size_t peak = g_heap_peak - before;

  std::printf(
      "| %s | %.1f ms (%s) | %.1f ms | **%.2fx** | %.1f ms | %.2fx | %.1f | %.1f | %.2f | %.2f | "
      "%.1f | %.1f MiB | %.1f MiB |\n",
      c.name, floor_ms, floor_name, create_ms, create_ms / floor_ms, import_ms,
      import_ms / floor_ms, decode_ms, scale_ms, upright_ms, encode_ms, create_ms - import_ms,
      peak / 1048576.0, decoded_bytes / 1048576.0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--repeat") {
    // import_bench --repeat FILE N: imports one file N times, for a profiler.
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    for (int i = std::atoi(argv[3]); i > 0; --i) {
      Result<ImportedPicture> imported = ImportPicture(bytes);
      if (!imported) Fail("import", imported.error());
    }
    return 0;
  }
  const std::string dir = argc > 1 ? argv[1] : "build/bench-data";
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  mkdir(dir.c_str(), 0755);
  auto jpeg = [&](uint32_t w, uint32_t h) {
    return ReadOrMake(dir + "/photo-" + std::to_string(w) + "x" + std::to_string(h) + "-q90.jpg",
                      [&] { return EncodeBenchJpeg(w, h, Photographic(w, h, 3)); });
  };
  const std::vector<Case> cases = {
      {"4000x3000 JPEG q90", jpeg(4000, 3000), true},
      {"6000x4000 JPEG q90", jpeg(6000, 4000), true},
      {"1200x800 JPEG q90", jpeg(1200, 800), true},
      {"2000x1500 PNG, alpha",
       ReadOrMake(dir + "/photo-2000x1500-alpha.png",
                  [] { return EncodeBenchPng(2000, 1500, Photographic(2000, 1500, 4)); }),
       false},
  };
  const std::string workspace_dir = dir + "/import-ws";
  static_cast<void>(tolva::helper::CurrentEnv().RemoveTree(workspace_dir));
  mkdir(workspace_dir.c_str(), 0755);
  g_workspace = std::make_shared<const tolva::model::Workspace>(
      tolva::model::Workspace{"0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0", "import bench", workspace_dir});
  std::printf(
      "| picture | floor | CreateImageAndSave | ratio | ImportPicture | ratio | decode ms | "
      "scale ms | upright ms | encode ms | writes ms | peak heap per import | decoded picture "
      "(RGBA) |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Case& c : cases) Measure(c, rounds);
  static_cast<void>(tolva::helper::CurrentEnv().RemoveTree(workspace_dir));
  return 0;
}
