// Test Envs that make one file operation fail as the host would.
#ifndef TOLVA_TESTS_SUPPORT_FAILING_ENV_H_
#define TOLVA_TESTS_SUPPORT_FAILING_ENV_H_

#include <cerrno>
#include <memory>
#include <string>

#include "helper/env.h"

namespace tolva::testing {

// Fails every read of one file with `error` (EIO unless told); the rest goes
// to the wrapped Env.
class FailingReadEnv : public helper::EnvWrapper {
 public:
  FailingReadEnv(helper::Env& target, std::string path, int error = EIO)
      : EnvWrapper(target), path_(std::move(path)), error_(error) {}
  Result<std::string> ReadFile(const std::string& path, size_t max_size) override {
    if (path == path_) return std::unexpected(Error::FromErrno("read " + path, error_));
    return EnvWrapper::ReadFile(path, max_size);
  }

 private:
  std::string path_;
  int error_;
};

// Fails the creation of every file whose path ends with `suffix` (and of
// every temporary file whose path holds it) with ENOSPC.
class FailingCreateEnv : public helper::EnvWrapper {
 public:
  FailingCreateEnv(helper::Env& target, std::string suffix)
      : EnvWrapper(target), suffix_(std::move(suffix)) {}
  Result<std::unique_ptr<helper::WritableFile>> NewWritableFile(const std::string& path,
                                                                mode_t mode) override {
    if (path.ends_with(suffix_)) return std::unexpected(Error::FromErrno("open " + path, ENOSPC));
    return EnvWrapper::NewWritableFile(path, mode);
  }
  Result<std::unique_ptr<helper::WritableFile>> NewExclusiveFile(const std::string& path,
                                                                 mode_t mode) override {
    if (path.find(suffix_) != std::string::npos) {
      return std::unexpected(Error::FromErrno("open " + path, ENOSPC));
    }
    return EnvWrapper::NewExclusiveFile(path, mode);
  }

 private:
  std::string suffix_;
};

}  // namespace tolva::testing

#endif  // TOLVA_TESTS_SUPPORT_FAILING_ENV_H_
