// UniqueFd: the sole owner of an open file descriptor, which it closes when
// it is destroyed or reset. Movable, not copyable; not thread-safe (like any
// value, one owner at a time).
#ifndef TOLVA_HELPER_UNIQUE_FD_H_
#define TOLVA_HELPER_UNIQUE_FD_H_

#include <unistd.h>

#include <utility>

namespace tolva::helper {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes ownership of `fd`; a negative value owns nothing.
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }

  // Gives the descriptor up without closing it; -1 when none is owned.
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }
  // Closes the owned descriptor, if any, and takes `fd` in its place.
  void reset(int fd = -1) {
    const int old = std::exchange(fd_, fd);
    if (old >= 0) ::close(old);
  }

 private:
  int fd_ = -1;
};

}  // namespace tolva::helper

#endif  // TOLVA_HELPER_UNIQUE_FD_H_
