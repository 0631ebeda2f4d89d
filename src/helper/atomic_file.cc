#include "helper/atomic_file.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>

#include "helper/env.h"
#include "helper/path.h"

namespace tolva::helper {
namespace {

// Temporary names are tried until one is free; a name can be taken only by a
// file left behind by a crash, so a few tries are plenty.
constexpr int kMaxNameTries = 100;

std::atomic<uint64_t> temp_counter{0};

std::string TempPathFor(const std::string& path) {
  std::string name = ".";
  name += BaseName(path);
  name += ".tmp-";
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(temp_counter.fetch_add(1));
  return JoinPath(DirName(path), name);
}

// Creates a new temporary file beside `path`; gives its name and the file.
Result<std::pair<std::string, std::unique_ptr<WritableFile>>> NewTempFile(Env& env,
                                                                          const std::string& path,
                                                                          mode_t mode) {
  for (int attempt = 0;; ++attempt) {
    std::string temp_path = TempPathFor(path);
    Result<std::unique_ptr<WritableFile>> file = env.NewExclusiveFile(temp_path, mode);
    if (file) return std::pair(std::move(temp_path), std::move(*file));
    if (file.error().code() != ErrorCode::kAlreadyExists || attempt + 1 == kMaxNameTries) {
      return std::unexpected(file.error());
    }
  }
}

Status WriteAndFlush(WritableFile& file, std::string_view data) {
  if (Status s = file.Append(data); !s) return s;
  if (Status s = file.Sync(); !s) return s;
  return file.Close();
}

}  // namespace

PendingReplacement::PendingReplacement(PendingReplacement&& other) noexcept
    : path_(std::move(other.path_)), temp_path_(std::exchange(other.temp_path_, {})) {}

PendingReplacement::~PendingReplacement() {
  // Nothing more can be done if the removal fails: nothing reads the file.
  if (!temp_path_.empty()) (void)CurrentEnv().RemoveFile(temp_path_);
}

Status PendingReplacement::Commit() {
  if (Status moved = CurrentEnv().RenameFile(temp_path_, path_); !moved) return moved;
  temp_path_.clear();
  return OkStatus();
}

void PendingReplacement::SyncDirectory() { (void)CurrentEnv().SyncDir(DirName(path_)); }

Result<PendingReplacement> PrepareReplacement(const std::string& path, std::string_view data,
                                              const AtomicWriteOptions& options) {
  Env& env = CurrentEnv();
  // The mode to set explicitly after creation, if any: a forced mode, or the
  // mode of the file being replaced (rename would otherwise reset it).
  std::optional<mode_t> explicit_mode;
  if (options.force_mode) {
    explicit_mode = options.new_file_mode;
  } else if (Result<FileInfo> old = env.Stat(path); old) {
    explicit_mode = old->mode;
  }
  auto temp = NewTempFile(env, path, options.new_file_mode);
  if (!temp) return std::unexpected(temp.error());
  PendingReplacement pending(path, temp->first);
  if (Status written = WriteAndFlush(*temp->second, data); !written) {
    return std::unexpected(written.error());
  }
  if (explicit_mode) {
    if (Status set = env.SetFileMode(temp->first, *explicit_mode); !set) {
      return std::unexpected(set.error());
    }
  }
  return pending;
}

Status WriteFileAtomically(const std::string& path, std::string_view data,
                           const AtomicWriteOptions& options) {
  Result<PendingReplacement> pending = PrepareReplacement(path, data, options);
  if (!pending) return std::unexpected(pending.error());
  if (Status committed = pending->Commit(); !committed) return committed;
  pending->SyncDirectory();
  return OkStatus();
}

}  // namespace tolva::helper
