// Listener: the server's listening sockets on the loopback addresses
// (127.0.0.1 and, where the host has it, ::1) behind one connection limiter.
//
// Accept takes one unit of a counting semaphore before it accepts, so at
// most `limit` connections are open at once, idle ones included; each
// accepted connection gives its unit back exactly once when it is closed.
// Thread-safe.
#ifndef TOLVA_HTTP_LISTENER_H_
#define TOLVA_HTTP_LISTENER_H_

#include <memory>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

#include "helper/error.h"

namespace tolva::http {

inline constexpr int kConnectionLimit = 10;

// An accepted connection. Closing it (or destroying it) gives its
// limiter unit back, once.
class Connection {
 public:
  Connection(int fd, std::counting_semaphore<>* limiter) : fd_(fd), limiter_(limiter) {}
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return fd_; }
  // Hands the descriptor to another owner (a socket object) that closes it;
  // the limiter unit stays with this object until Close.
  int ReleaseDescriptor() { return std::exchange(fd_, -1); }
  void Close();

 private:
  int fd_;
  std::counting_semaphore<>* limiter_;
};

class Listener {
 public:
  ~Listener();

  // Opens the listening sockets for `port_text`: a decimal port from 0 to
  // 65535 or a service name the host knows. The failure text names the
  // address, as "listen tcp 127.0.0.1:99999: invalid port".
  [[nodiscard]] static Result<std::unique_ptr<Listener>> Open(std::string_view port_text);

  // Waits for a limiter unit, then for a connection on any socket.
  [[nodiscard]] Result<std::unique_ptr<Connection>> Accept();

  // "127.0.0.1:22113": the address served, as the start line names it.
  const std::string& address() const { return address_; }
  int port() const { return port_; }

 private:
  Listener() = default;

  std::vector<int> fds_;
  std::string address_;
  int port_ = 0;
  std::counting_semaphore<> limiter_{kConnectionLimit};
};

}  // namespace tolva::http

#endif  // TOLVA_HTTP_LISTENER_H_
