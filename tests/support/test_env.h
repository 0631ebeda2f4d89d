// Test support: a temporary directory, a test Env whose home directory is
// that directory and whose clock can be set, and a scoped time zone.
#ifndef TOLVA_TESTS_SUPPORT_TEST_ENV_H_
#define TOLVA_TESTS_SUPPORT_TEST_ENV_H_

#include <optional>
#include <string>
#include <string_view>

#include "helper/env.h"
#include "helper/timestamp.h"

namespace tolva::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string Join(std::string_view relative) const;

 private:
  std::string path_;
};

// The host's Env with the home directory replaced and, once SetNow has been
// called, a fixed clock.
class TestEnv : public helper::EnvWrapper {
 public:
  explicit TestEnv(std::string home) : EnvWrapper(helper::PosixEnv()), home_(std::move(home)) {}

  Result<std::string> HomeDirectory() override { return home_; }
  helper::Timestamp Now() override { return now_ ? *now_ : target().Now(); }

  void SetNow(const helper::Timestamp& now) { now_ = now; }

 private:
  std::string home_;
  std::optional<helper::Timestamp> now_;
};

// Sets TZ for the life of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone);
  ~ScopedTimeZone();

 private:
  std::optional<std::string> previous_;
};

// Whole-file helpers for assertions and fixtures.
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, std::string_view content);
// The permission bits of a path, or -1 when it does not exist.
int FileMode(const std::string& path);

}  // namespace tolva::testing

#endif  // TOLVA_TESTS_SUPPORT_TEST_ENV_H_
