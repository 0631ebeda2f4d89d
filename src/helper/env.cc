/*
 * Implements Env over POSIX system calls, and holds the process-wide switch that CurrentEnv reads.
 * PosixEnvImpl turns each operation into system calls. It first refuses any path that holds a NUL
 * byte, and it maps errno to an Error that names the operation and the path. Reads and writes
 * retry on EINTR. Open files are wrapped in PosixReadableFile or PosixWritableFile, which keep the
 * descriptor in a UniqueFd and report failures the same way. current_env holds an installed
 * override or null; on null, CurrentEnv uses the single PosixEnvImpl that PosixEnv creates on
 * first use.
 */
#include "helper/env.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <vector>

#include "helper/unique_fd.h"

namespace tolva::helper {
namespace {

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

  // write may take only part of the data, so the loop drops what was written and sends the rest.
  // EINTR is retried, so success means every byte reached the kernel.
  Status Append(std::string_view data) override {
    while (!data.empty()) {
      const ssize_t written = ::write(fd_.get(), data.data(), data.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(Error::FromErrno("write " + path_, errno));
      }
      data.remove_prefix(static_cast<size_t>(written));
    }
    return OkStatus();
  }

  // fdatasync flushes the content and the metadata needed to read it back, such as the size, but
  // may skip timestamps.
  Status Sync() override {
    if (::fdatasync(fd_.get()) != 0)
      return std::unexpected(Error::FromErrno("sync " + path_, errno));
    return OkStatus();
  }

  Status Close() override {
    const int fd = fd_.release();
    if (fd >= 0 && ::close(fd) != 0) {
      return std::unexpected(Error::FromErrno("close " + path_, errno));
    }
    return OkStatus();
  }

 private:
  std::string path_;
  UniqueFd fd_;
};

// The size is kept only for regular files. The mask 07777 keeps the permission, setuid, setgid and
// sticky bits and drops the file-type bits.
FileInfo ToFileInfo(const struct stat& info) {
  FileInfo file;
  file.is_directory = S_ISDIR(info.st_mode);
  file.is_regular_file = S_ISREG(info.st_mode);
  file.size = file.is_regular_file ? static_cast<uint64_t>(info.st_size) : 0;
  file.modified_unix_seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  file.mode = info.st_mode & 07777;
  return file;
}

class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

  // pread takes its own offset, so no call depends on an earlier read's position. A short count is
  // returned as it is; only EINTR is retried.
  Result<size_t> ReadAt(uint64_t offset, char* buffer, size_t length) override {
    for (;;) {
      const ssize_t got = ::pread(fd_.get(), buffer, length, static_cast<off_t>(offset));
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) return std::unexpected(Error::FromErrno("read " + path_, errno));
    }
  }

  Result<FileInfo> Info() override {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) {
      return std::unexpected(Error::FromErrno("stat " + path_, errno));
    }
    return ToFileInfo(info);
  }

 private:
  std::string path_;
  UniqueFd fd_;
};

// The failure for a path that holds a NUL byte, or nullopt. Such a path
// names no file: the system calls take C strings and would act on the part
// before the NUL, a file the caller never named (a client's "a\0/.." is not
// "a"). Refused as EINVAL, as a call that took the whole path would.
std::optional<Error> NulInPath(std::string_view context, const std::string& path) {
  // Example: the path "a\0/.." under context "open" fails with EINVAL, and the message shows only
  // "open a".
  if (path.find('\0') == std::string::npos) return std::nullopt;
  return Error::FromErrno(std::string(context) + " " + path.substr(0, path.find('\0')), EINVAL);
}

// nftw's callback: removes each entry after what is below it.
int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
  // FTW_DP marks a directory reported after its contents; any other entry is unlinked, so a
  // symbolic link itself is removed. A nonzero return, the errno, stops nftw and becomes its
  // result.
  const int rc = type == FTW_DP ? ::rmdir(path) : ::unlink(path);
  return rc == 0 ? 0 : errno;
}

class PosixEnvImpl final : public Env {
 public:
  Result<std::string> HomeDirectory() override {
    // sysconf gives -1 when there is no fixed limit, and 4096 is used then. The buffer doubles on
    // each ERANGE until the entry fits.
    long size_hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_hint > 0 ? static_cast<size_t>(size_hint) : 4096);
    struct passwd entry {};
    struct passwd* found = nullptr;
    int rc;
    while ((rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) ==
           ERANGE) {
      buffer.resize(buffer.size() * 2);
    }
    // getpwuid_r returns its error number instead of setting errno. When rc is 0 but found is
    // null, the user has no entry.
    if (rc != 0) return std::unexpected(Error::FromErrno("home directory", rc));
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
      return std::unexpected(Error::NotFound("home directory: the user has none"));
    }
    return std::string(found->pw_dir);
  }

  Timestamp Now() override {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return LocalTimestamp(now.tv_sec, static_cast<int32_t>(now.tv_nsec));
  }

  Result<std::string> ReadFile(const std::string& path, size_t max_size) override {
    std::string content;
    if (Status read = ReadFileInto(path, max_size, content); !read) {
      return std::unexpected(read.error());
    }
    return content;
  }

  Status ReadFileInto(const std::string& path, size_t max_size, std::string& content) override {
    content.clear();
    if (auto refused = NulInPath("open", path)) return std::unexpected(*refused);
    // O_CLOEXEC keeps the descriptor out of any program started by exec.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(Error::FromErrno("open " + path, errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
      return std::unexpected(Error::FromErrno("stat " + path, errno));
    }
    // A regular file already over the limit fails before anything is read.
    if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > max_size) {
      return std::unexpected(Error::IOError("read " + path + ": file is larger than " +
                                            std::to_string(max_size) + " bytes"));
    }
    // The fstat size is only a first guess; the loop still reads to the end of the file.
    content.resize(S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) : 0);
    size_t filled = 0;
    bool probed_end = false;
    for (;;) {
      // Example: with max_size 10000 and a long file that reports size 0, the buffer becomes 4096,
      // and the one probe appends 512 (4608). Doubling then gives 9216, and the cap gives 10001.
      // With 10001 bytes in, the loop stops and the size check fails.
      if (filled == content.size()) {
        if (content.size() >= max_size + 1) break;
        // Usually the file holds just the size it reported: one small read
        // tells, without doubling (and zeroing) the buffer first.
        if (!probed_end && filled > 0) {
          // The probe is made only once. Any data it finds is appended, and later growth is by
          // doubling.
          probed_end = true;
          char probe[512];
          const ssize_t got = ::read(fd.get(), probe, sizeof probe);
          if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::FromErrno("read " + path, errno));
          }
          // A read of 0 here confirms the reported size was exact, and no resize was needed.
          if (got == 0) break;
          content.append(probe, static_cast<size_t>(got));
          filled += static_cast<size_t>(got);
          continue;
        }
        // Files can grow while read, and some report no size at all.
        content.resize(std::min(max_size + 1, std::max<size_t>(content.size() * 2, 4096)));
      }
      const ssize_t got = ::read(fd.get(), content.data() + filled, content.size() - filled);
      if (got < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(Error::FromErrno("read " + path, errno));
      }
      if (got == 0) break;
      filled += static_cast<size_t>(got);
    }
    // One byte past max_size is enough to fail. That byte can come from the capped buffer or from
    // the probe.
    if (filled > max_size) {
      return std::unexpected(Error::IOError("read " + path + ": file is larger than " +
                                            std::to_string(max_size) + " bytes"));
    }
    // Drops the unfilled tail left by the reported size or the last resize.
    content.resize(filled);
    return OkStatus();
  }

  Result<std::unique_ptr<ReadableFile>> OpenForReading(const std::string& path) override {
    if (auto refused = NulInPath("open", path)) return std::unexpected(*refused);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(Error::FromErrno("open " + path, errno));
    return std::make_unique<PosixReadableFile>(path, fd);
  }

  Result<FileInfo> Stat(const std::string& path) override {
    if (auto refused = NulInPath("stat", path)) return std::unexpected(*refused);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      return std::unexpected(Error::FromErrno("stat " + path, errno));
    }
    return ToFileInfo(info);
  }

  Result<std::vector<std::string>> ListDir(const std::string& path) override {
    // The path is opened as it is: characters such as * ? [ are only
    // themselves.
    if (auto refused = NulInPath("open directory", path)) return std::unexpected(*refused);
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return std::unexpected(Error::FromErrno("open directory " + path, errno));
    std::vector<std::string> names;
    for (;;) {
      // A null return from readdir means both end of directory and failure; only an errno changed
      // from 0 tells the two apart.
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    // Saved before closedir, which may itself change errno.
    const int read_errno = errno;
    ::closedir(dir);
    if (read_errno != 0) {
      return std::unexpected(Error::FromErrno("read directory " + path, read_errno));
    }
    // Sorted because readdir yields entries in the file system's own order.
    std::sort(names.begin(), names.end());
    return names;
  }

  Result<std::unique_ptr<WritableFile>> NewWritableFile(const std::string& path,
                                                        mode_t mode) override {
    if (auto refused = NulInPath("open", path)) return std::unexpected(*refused);
    // O_TRUNC empties an existing file; `mode` applies only when the file is created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(Error::FromErrno("open " + path, errno));
    return std::make_unique<PosixWritableFile>(path, fd);
  }

  Result<std::unique_ptr<WritableFile>> NewExclusiveFile(const std::string& path,
                                                         mode_t mode) override {
    if (auto refused = NulInPath("open", path)) return std::unexpected(*refused);
    // With O_CREAT and O_EXCL, open fails with EEXIST if anything is at the path, a symbolic link
    // included.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(Error::FromErrno("open " + path, errno));
    return std::make_unique<PosixWritableFile>(path, fd);
  }

  Status SetFileMode(const std::string& path, mode_t mode) override {
    if (auto refused = NulInPath("chmod", path)) return std::unexpected(*refused);
    // chmod follows a symbolic link and changes its target.
    if (::chmod(path.c_str(), mode) != 0) {
      return std::unexpected(Error::FromErrno("chmod " + path, errno));
    }
    return OkStatus();
  }

  Status RenameFile(const std::string& from, const std::string& to) override {
    if (auto refused = NulInPath("rename", from)) return std::unexpected(*refused);
    if (auto refused = NulInPath("rename", to)) return std::unexpected(*refused);
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return std::unexpected(Error::FromErrno("rename " + from + " " + to, errno));
    }
    return OkStatus();
  }

  Status RemoveFile(const std::string& path) override {
    if (auto refused = NulInPath("remove", path)) return std::unexpected(*refused);
    // Where unlink fails with EISDIR, as Linux gives for a directory, rmdir is tried instead, and
    // it succeeds only on an empty one.
    if (::unlink(path.c_str()) == 0) return OkStatus();
    if (errno != EISDIR) return std::unexpected(Error::FromErrno("remove " + path, errno));
    if (::rmdir(path.c_str()) == 0) return OkStatus();
    return std::unexpected(Error::FromErrno("remove " + path, errno));
  }

  Status RemoveTree(const std::string& path) override {
    // Depth first, links not followed, within the tree's own file system.
    if (auto refused = NulInPath("remove", path)) return std::unexpected(*refused);
    // 16 is the most descriptors nftw may hold open at once. A positive rc is the errno from
    // RemoveEntry; -1 is nftw's own failure, with errno set.
    const int rc = ::nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    if (rc == 0) return OkStatus();
    return std::unexpected(Error::FromErrno("remove " + path, rc > 0 ? rc : errno));
  }

  Status CreateDir(const std::string& path, mode_t mode) override {
    if (auto refused = NulInPath("mkdir", path)) return std::unexpected(*refused);
    if (::mkdir(path.c_str(), mode) != 0) {
      return std::unexpected(Error::FromErrno("mkdir " + path, errno));
    }
    return OkStatus();
  }

  Status SyncDir(const std::string& path) override {
    if (auto refused = NulInPath("open", path)) return std::unexpected(*refused);
    // O_DIRECTORY makes the open fail unless the path is a directory; fsync then flushes its
    // entries.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(Error::FromErrno("open " + path, errno));
    if (::fsync(fd.get()) != 0) return std::unexpected(Error::FromErrno("sync " + path, errno));
    return OkStatus();
  }
};

// Null while no override is installed.
std::atomic<Env*> current_env{nullptr};

}  // namespace

Env& PosixEnv() {
  // Created on the first call under C++ static initialization and never deleted, so it stays
  // usable during static destruction.
  static Env* const env = new PosixEnvImpl();
  return *env;
}

Env& CurrentEnv() {
  // The acquire load pairs with the override's exchange and store, so a thread that sees an
  // installed Env also sees it fully built.
  Env* env = current_env.load(std::memory_order_acquire);
  return env != nullptr ? *env : PosixEnv();
}

// exchange installs `env` and keeps the old value in one step. The destructor restores that value,
// so overrides must end in reverse order of creation.
ScopedEnvOverride::ScopedEnvOverride(Env& env)
    : previous_(current_env.exchange(&env, std::memory_order_acq_rel)) {}

ScopedEnvOverride::~ScopedEnvOverride() { current_env.store(previous_, std::memory_order_release); }

}  // namespace tolva::helper
