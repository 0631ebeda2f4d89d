// Fuzz target: reads arbitrary bytes as a multipart form and checks that
// every part of a parsed form can be read back whole, and that no temporary
// file outlives its form, whether parsing succeeded or failed.
//
// Input layout: one byte choosing the memory limits, then the Content-Type
// value up to the first '\n', then the body.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/multipart.h"

namespace {

// A private directory for spilled parts, so that leftovers can be counted.
// A plain array, so that it is still there when the exit handler runs.
const char* SpillDir() {
  static char dir[] = "/tmp/multipart-fuzz-XXXXXX";
  static const bool created = [] {
    if (::mkdtemp(dir) == nullptr) std::abort();
    // Empty by then, as every input checks.
    std::atexit([] { ::rmdir(dir); });
    return true;
  }();
  (void)created;
  return dir;
}

bool IsEmptyDir(const char* path) {
  DIR* dir = ::opendir(path);
  if (dir == nullptr) return false;
  bool empty = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") empty = false;
  }
  ::closedir(dir);
  return empty;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

void TouchEverything(const tolva::http::MultipartForm& form) {
  // Reads every byte, so that the sanitizers see any value that is not
  // wholly owned memory.
  size_t bytes = 0;
  for (const auto& [name, value] : form.values()) {
    Check(!name.empty());
    const std::string* first = form.Value(name);
    Check(first != nullptr);
    for (const char c : value) bytes += static_cast<unsigned char>(c);
  }
  for (const tolva::http::MultipartFile& file : form.files()) {
    Check(!file.field_name.empty());
    Check(!file.file_name.empty());
    const tolva::http::MultipartFile* first = form.File(file.field_name);
    Check(first != nullptr && first->field_name == file.field_name);
    for (const char c : file.content_type) bytes += static_cast<unsigned char>(c);
    const auto content = file.ReadAll();
    Check(content.has_value());
    Check(content->size() == file.size);
    if (file.in_memory()) Check(*content == file.data);
  }
  Check(bytes != SIZE_MAX);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static constexpr uint64_t kMaxMemory[] = {0, 16, 1024, 1 << 20};
  static constexpr uint64_t kExtraValueMemory[] = {0, 64, 4096, 10 << 20};
  const uint8_t limits = input.empty() ? 0 : static_cast<uint8_t>(input.front());
  if (!input.empty()) input.remove_prefix(1);
  const size_t newline = input.find('\n');
  const std::string_view content_type = input.substr(0, newline);
  const std::string_view body =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  tolva::http::MultipartOptions options;
  options.max_memory = kMaxMemory[limits & 3];
  options.extra_value_memory = kExtraValueMemory[(limits >> 2) & 3];
  options.temp_dir = SpillDir();
  {
    const auto form = tolva::http::ParseMultipartForm(content_type, body, options);
    if (form) TouchEverything(*form);
  }
  Check(IsEmptyDir(SpillDir()));
  return 0;
}
