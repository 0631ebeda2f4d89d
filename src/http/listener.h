// Listener: the server's listening sockets on the loopback addresses
// (127.0.0.1 and, where the host has it, ::1) behind one connection limiter.
//
// At most `kConnectionLimit` connections are open at once, idle ones
// included. When all are taken and another client waits to be accepted, the
// connection that has been idle longest is closed to make room; a connection
// is idle from the moment its answer has been sent until a byte of its next
// request arrives, and only then. A request under way is never cut.
// Thread-safe.
#ifndef TOLVA_HTTP_LISTENER_H_
#define TOLVA_HTTP_LISTENER_H_

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/error.h"
#include "helper/unique_fd.h"

namespace tolva::http {

inline constexpr int kConnectionLimit = 10;

// The value of a decimal port text: digits only, leading zeros allowed,
// value 0 to 65535 however many digits spell it. nullopt for anything else
// (empty, a sign, a larger value).
std::optional<int> DecimalPort(std::string_view text);

class Listener;

// An accepted connection. It owns its descriptor and its limiter slot:
// destroying it closes the descriptor and gives the slot back. The Listener
// must outlive it.
class Connection {
 public:
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The descriptor, owned by this object; lend it, never close it.
  int fd() const { return fd_.get(); }

  // Called by the serving thread once an answer has been sent and no byte
  // of a next request is at hand: marks the connection idle and waits until
  // the next request's first byte (or the client's end) can be read, without
  // consuming it. Returns true when the request may be read; the connection
  // is then busy and will not be closed under it. Returns false when the
  // listener closed the connection to free its slot; no byte of a request
  // has been consumed then.
  [[nodiscard]] bool AwaitNextRequest();

 private:
  friend class Listener;
  enum class State { kBusy, kIdle, kClosing };

  Connection(helper::UniqueFd fd, Listener* listener);

  helper::UniqueFd fd_;
  Listener* const listener_;
  // Both guarded by listener_->mutex_.
  State state_ = State::kBusy;
  uint64_t idle_since_ = 0;  // the listener's idle count when it became idle
};

class Listener {
 public:
  // Opens the listening sockets for `port_text`: a decimal port from 0 to
  // 65535 or a service name the host knows. The failure text names the
  // address, as "listen tcp 127.0.0.1:99999: invalid port".
  [[nodiscard]] static Result<std::unique_ptr<Listener>> Open(std::string_view port_text);

  // Waits for a client on any socket and for a free slot, closing the
  // longest idle connection when none is free, then accepts the client.
  [[nodiscard]] Result<std::unique_ptr<Connection>> Accept();

  // "127.0.0.1:22113": the address served, as the start line names it.
  const std::string& address() const { return address_; }
  int port() const { return port_; }

 private:
  friend class Connection;

  Listener() = default;
  // Waits until fewer than the limit are open and takes a slot.
  // REQUIRES: `lock` holds mutex_.
  void TakeSlot(std::unique_lock<std::mutex>& lock);
  // Shuts down the longest idle connection, if any, unless one is already
  // being closed. REQUIRES: mutex_ held.
  void CloseLongestIdle();
  void GiveSlotBack();

  std::vector<helper::UniqueFd> fds_;
  std::string address_;
  int port_ = 0;

  // Guards open_, idle_count_, connections_ and each connection's state.
  // Taken alone: no other lock is held while it is held.
  std::mutex mutex_;
  // Signalled when a slot is given back or a connection becomes idle.
  std::condition_variable changed_;
  int open_ = 0;  // slots taken, by open connections and the acceptor
  uint64_t idle_count_ = 0;
  std::vector<Connection*> connections_;
};

}  // namespace tolva::http

#endif  // TOLVA_HTTP_LISTENER_H_
