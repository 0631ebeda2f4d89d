/*
 * Implements the test support declared in the header: a temporary directory made with mkdtemp and
 * removed with everything in it, a scoped TZ setting, and whole-file helpers for assertions. Setup
 * failures throw, so a broken fixture stops the test early.
 */
#include "support/test_env.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tolva::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tolva-test-XXXXXX").string();
  // mkdtemp fills in the Xs in place, so the pattern becomes the created path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Every error here goes into this code, so the destructor never throws and cleanup is best
  // effort.
  std::error_code ignored;
  // Tests may have taken permissions away; give them back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Join(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

ScopedTimeZone::ScopedTimeZone(const char* zone) {
  // The old value is kept so the destructor can restore it, or unset TZ if there was none.
  if (const char* old = std::getenv("TZ")) previous_ = old;
  ::setenv("TZ", zone, 1);
  ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (previous_) {
    ::setenv("TZ", previous_->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteWholeFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Checking after the write catches both a failed open and a failed write.
  if (!out) throw std::runtime_error("cannot write " + path);
}

int FileMode(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  // The mask drops the file type bits; a 0644 file gives 0644.
  return static_cast<int>(info.st_mode & 07777);
}

}  // namespace tolva::testing
