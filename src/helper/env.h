// Env: the seam between the backend and its host for the home directory, the
// clock and every file-system operation.
//
// Production code reaches the host through CurrentEnv(); tests install their
// own Env (a temporary home, a fixed clock, injected failures) with
// ScopedEnvOverride. Implementations must be thread-safe.
#ifndef TOLVA_HELPER_ENV_H_
#define TOLVA_HELPER_ENV_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "helper/error.h"
#include "helper/timestamp.h"

namespace tolva::helper {

// A file opened for writing. Not thread-safe; used by one operation at a time.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  [[nodiscard]] virtual Status Append(std::string_view data) = 0;
  // Flushes the file's content to the disk.
  [[nodiscard]] virtual Status Sync() = 0;
  [[nodiscard]] virtual Status Close() = 0;
};

// What Stat tells of a path or ReadableFile::Info of an open file.
struct FileInfo {
  bool is_directory = false;
  bool is_regular_file = false;
  uint64_t size = 0;
  int64_t modified_unix_seconds = 0;
  // The permission bits.
  mode_t mode = 0;
};

// A file opened for reading at any offset. Not thread-safe; used by one
// operation at a time.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to `length` bytes at `offset` into `buffer`; gives the number
  // read, 0 at the end of the file.
  [[nodiscard]] virtual Result<size_t> ReadAt(uint64_t offset, char* buffer, size_t length) = 0;
  // What the open file is (Stat of the file itself, whatever its path names
  // now).
  [[nodiscard]] virtual Result<FileInfo> Info() = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  // The home directory of the user the process runs as, as the host reports
  // it for the effective user id (not $HOME).
  [[nodiscard]] virtual Result<std::string> HomeDirectory() = 0;

  // The current time in the local time zone.
  virtual Timestamp Now() = 0;

  // Reads the whole file. Fails with kNotFound when it does not exist and
  // with kIOError when it is larger than `max_size` bytes or unreadable.
  [[nodiscard]] virtual Result<std::string> ReadFile(const std::string& path, size_t max_size) = 0;

  // ReadFile into `content`, whose capacity is reused: for a caller reading
  // many files one after another. On failure `content` holds nothing of
  // use. By default it is ReadFile (so a test's override of ReadFile
  // applies); the host's Env reads in place.
  [[nodiscard]] virtual Status ReadFileInto(const std::string& path, size_t max_size,
                                            std::string& content) {
    Result<std::string> read = ReadFile(path, max_size);
    if (!read) return std::unexpected(read.error());
    content = std::move(*read);
    return OkStatus();
  }

  // Opens an existing file for reading. A directory opens too (its reads
  // fail); Stat tells the kind. Fails with kNotFound when it is missing.
  [[nodiscard]] virtual Result<std::unique_ptr<ReadableFile>> OpenForReading(
      const std::string& path) = 0;

  // What the path names, symbolic links followed; kNotFound when missing.
  [[nodiscard]] virtual Result<FileInfo> Stat(const std::string& path) = 0;

  // The names of a directory's entries ("." and ".." left out), sorted in
  // byte order.
  [[nodiscard]] virtual Result<std::vector<std::string>> ListDir(const std::string& path) = 0;

  // Creates a file, or empties an existing one, for writing; a new file gets
  // permission bits `mode` (the umask applies).
  [[nodiscard]] virtual Result<std::unique_ptr<WritableFile>> NewWritableFile(
      const std::string& path, mode_t mode) = 0;

  // Creates a new file that must not exist yet, with permission bits `mode`
  // (the umask applies).
  [[nodiscard]] virtual Result<std::unique_ptr<WritableFile>> NewExclusiveFile(
      const std::string& path, mode_t mode) = 0;

  // Sets the permission bits of an existing file, the umask not applied.
  [[nodiscard]] virtual Status SetFileMode(const std::string& path, mode_t mode) = 0;

  // Replaces `to` by `from` in one step.
  [[nodiscard]] virtual Status RenameFile(const std::string& from, const std::string& to) = 0;

  // Removes a file, or an empty directory.
  [[nodiscard]] virtual Status RemoveFile(const std::string& path) = 0;

  // Removes a directory with everything below it; symbolic links inside it
  // are removed, never followed. Fails with kNotFound when it is missing.
  [[nodiscard]] virtual Status RemoveTree(const std::string& path) = 0;

  // Creates one directory (its parent must exist) with permission bits `mode`
  // (the umask applies).
  [[nodiscard]] virtual Status CreateDir(const std::string& path, mode_t mode) = 0;

  // Flushes a directory's entries to the disk, so that a rename in it lasts.
  [[nodiscard]] virtual Status SyncDir(const std::string& path) = 0;
};

// The host's implementation. Never destroyed.
Env& PosixEnv();

// The Env that the model uses: PosixEnv() unless a test has installed another.
Env& CurrentEnv();

// Installs `env` as CurrentEnv() for the life of this object. For tests; not
// to be nested across threads.
class ScopedEnvOverride {
 public:
  explicit ScopedEnvOverride(Env& env);
  ~ScopedEnvOverride();
  ScopedEnvOverride(const ScopedEnvOverride&) = delete;
  ScopedEnvOverride& operator=(const ScopedEnvOverride&) = delete;

 private:
  Env* previous_;
};

// Forwards every call to another Env; tests derive from it and override the
// calls they want to change.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : target_(target) {}

  Result<std::string> HomeDirectory() override { return target_.HomeDirectory(); }
  Timestamp Now() override { return target_.Now(); }
  Result<std::string> ReadFile(const std::string& path, size_t max_size) override {
    return target_.ReadFile(path, max_size);
  }
  Result<std::unique_ptr<ReadableFile>> OpenForReading(const std::string& path) override {
    return target_.OpenForReading(path);
  }
  Result<FileInfo> Stat(const std::string& path) override { return target_.Stat(path); }
  Result<std::vector<std::string>> ListDir(const std::string& path) override {
    return target_.ListDir(path);
  }
  Result<std::unique_ptr<WritableFile>> NewWritableFile(const std::string& path,
                                                        mode_t mode) override {
    return target_.NewWritableFile(path, mode);
  }
  Result<std::unique_ptr<WritableFile>> NewExclusiveFile(const std::string& path,
                                                         mode_t mode) override {
    return target_.NewExclusiveFile(path, mode);
  }
  Status SetFileMode(const std::string& path, mode_t mode) override {
    return target_.SetFileMode(path, mode);
  }
  Status RenameFile(const std::string& from, const std::string& to) override {
    return target_.RenameFile(from, to);
  }
  Status RemoveFile(const std::string& path) override { return target_.RemoveFile(path); }
  Status RemoveTree(const std::string& path) override { return target_.RemoveTree(path); }
  Status CreateDir(const std::string& path, mode_t mode) override {
    return target_.CreateDir(path, mode);
  }
  Status SyncDir(const std::string& path) override { return target_.SyncDir(path); }

 protected:
  Env& target() { return target_; }

 private:
  Env& target_;
};

}  // namespace tolva::helper

#endif  // TOLVA_HELPER_ENV_H_
