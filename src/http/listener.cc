#include "http/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tolva::http {
namespace {

Error ListenError(std::string_view address, std::string_view why) {
  return Error::IOError("listen tcp " + std::string(address) + ": " + std::string(why));
}

// The port number of `port_text`, or a failure text.
Result<int> ResolvePort(std::string_view port_text) {
  const std::string address = "127.0.0.1:" + std::string(port_text);
  if (port_text.empty()) return std::unexpected(ListenError(address, "missing port"));
  if (port_text.find_first_not_of("0123456789") == std::string_view::npos) {
    const std::optional<int> port = DecimalPort(port_text);
    if (!port) return std::unexpected(ListenError(address, "invalid port"));
    return *port;
  }
  struct servent entry {};
  struct servent* found = nullptr;
  char buffer[1024];
  const std::string name(port_text);
  if (::getservbyname_r(name.c_str(), "tcp", &entry, buffer, sizeof buffer, &found) != 0 ||
      found == nullptr) {
    return std::unexpected(ListenError(address, "unknown port"));
  }
  return static_cast<int>(ntohs(static_cast<uint16_t>(found->s_port)));
}

Result<helper::UniqueFd> OpenSocket(int family, int port, std::string_view address,
                                    int* error_number) {
  *error_number = 0;
  helper::UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    *error_number = errno;
    return std::unexpected(ListenError(address, std::strerror(errno)));
  }
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int rc;
  if (family == AF_INET) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } else {
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    addr.sin6_addr = in6addr_loopback;
    rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  if (rc != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
    const int saved = errno;
    *error_number = saved;
    return std::unexpected(
        ListenError(address, std::string(rc != 0 ? "bind: " : "listen: ") + std::strerror(saved)));
  }
  return fd;
}

int BoundPort(int fd) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  return ntohs(addr.sin_port);
}

}  // namespace

std::optional<int> DecimalPort(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const size_t first = std::min(text.find_first_not_of('0'), text.size());
  const std::string_view digits = text.substr(first);
  if (digits.size() > 5) return std::nullopt;  // 100000 or more, without overflow
  int value = 0;
  for (char digit : digits) value = value * 10 + (digit - '0');
  if (value > 65535) return std::nullopt;
  return value;
}

Connection::Connection(helper::UniqueFd fd, Listener* listener)
    : fd_(std::move(fd)), listener_(listener) {}

Connection::~Connection() {
  {
    // The descriptor is closed under the lock, so the listener never shuts
    // down a number that has meanwhile been given to another file.
    std::lock_guard lock(listener_->mutex_);
    std::erase(listener_->connections_, this);
    fd_.reset();
  }
  listener_->GiveSlotBack();
}

bool Connection::AwaitNextRequest() {
  {
    std::lock_guard lock(listener_->mutex_);
    if (state_ == State::kClosing) return false;
    state_ = State::kIdle;
    idle_since_ = ++listener_->idle_count_;
  }
  listener_->changed_.notify_all();
  // Readable means a byte has arrived or the client has ended; a shutdown by
  // the listener wakes this too. Nothing is consumed here.
  pollfd ready{fd_.get(), POLLIN, 0};
  while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
  }
  // The listener decides under the same lock, so either it closed the
  // connection before this point, or the request is ours to read.
  std::lock_guard lock(listener_->mutex_);
  if (state_ == State::kClosing) return false;
  state_ = State::kBusy;
  return true;
}

Result<std::unique_ptr<Listener>> Listener::Open(std::string_view port_text) {
  Result<int> port = ResolvePort(port_text);
  if (!port) return std::unexpected(port.error());
  std::unique_ptr<Listener> listener(new Listener());
  int error_number = 0;
  Result<helper::UniqueFd> v4 =
      OpenSocket(AF_INET, *port, "127.0.0.1:" + std::to_string(*port), &error_number);
  if (!v4) return std::unexpected(v4.error());
  listener->port_ = BoundPort(v4->get());
  listener->fds_.push_back(std::move(*v4));
  listener->address_ = "127.0.0.1:" + std::to_string(listener->port_);
  // IPv6 loopback on the same port, where the host has it.
  Result<helper::UniqueFd> v6 = OpenSocket(
      AF_INET6, listener->port_, "[::1]:" + std::to_string(listener->port_), &error_number);
  if (v6) {
    listener->fds_.push_back(std::move(*v6));
  } else if (error_number != EADDRNOTAVAIL && error_number != EAFNOSUPPORT) {
    return std::unexpected(v6.error());
  }
  return listener;
}

void Listener::TakeSlot(std::unique_lock<std::mutex>& lock) {
  while (open_ >= kConnectionLimit) {
    CloseLongestIdle();
    changed_.wait(lock);
  }
  ++open_;
}

void Listener::CloseLongestIdle() {
  Connection* longest = nullptr;
  for (Connection* connection : connections_) {
    if (connection->state_ == Connection::State::kClosing) return;  // a slot is coming
    if (connection->state_ != Connection::State::kIdle) continue;
    if (longest != nullptr && connection->idle_since_ > longest->idle_since_) continue;
    // A byte of the next request that has arrived but that its thread has
    // not yet seen makes the connection busy all the same.
    pollfd pending{connection->fd_.get(), POLLIN, 0};
    if (::poll(&pending, 1, 0) != 0) continue;
    longest = connection;
  }
  if (longest == nullptr) return;
  longest->state_ = Connection::State::kClosing;
  // Both directions: the client sees an orderly end (FIN, not a reset), and
  // the serving thread, waiting for the next request, wakes to an end of
  // input and gives the slot back.
  ::shutdown(longest->fd_.get(), SHUT_RDWR);
}

void Listener::GiveSlotBack() {
  {
    std::lock_guard lock(mutex_);
    --open_;
  }
  changed_.notify_all();
}

Result<std::unique_ptr<Connection>> Listener::Accept() {
  std::vector<pollfd> polls;
  for (const helper::UniqueFd& fd : fds_) polls.push_back({fd.get(), POLLIN, 0});
  for (;;) {
    // First a client that waits, then a slot for it: a slot is only made by
    // closing an idle connection when someone needs it.
    if (::poll(polls.data(), polls.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::FromErrno("accept: poll", errno));
    }
    {
      std::unique_lock lock(mutex_);
      TakeSlot(lock);
    }
    for (const pollfd& p : polls) {
      if ((p.revents & POLLIN) == 0) continue;
      helper::UniqueFd fd(::accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC));
      if (fd) {
        std::unique_ptr<Connection> connection(new Connection(std::move(fd), this));
        std::lock_guard lock(mutex_);
        connections_.push_back(connection.get());
        return connection;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
        continue;  // the client went away before we took it
      }
      const int saved = errno;
      GiveSlotBack();
      return std::unexpected(Error::FromErrno("accept", saved));
    }
    GiveSlotBack();  // nobody left to accept; wait for the next client
  }
}

}  // namespace tolva::http
