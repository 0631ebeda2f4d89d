// FairMutex: a mutual-exclusion lock that is handed to its waiters in the
// order they came (a ticket lock). A thread that releases it and asks again
// at once, as one reading many documents does, queues behind every thread
// already waiting instead of taking it back before they wake. Meets the
// Lockable requirements (std::lock_guard, std::unique_lock). Not re-entrant.
// Thread-safe.
#ifndef TOLVA_HELPER_FAIR_MUTEX_H_
#define TOLVA_HELPER_FAIR_MUTEX_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tolva::helper {

class FairMutex {
 public:
  FairMutex() = default;
  FairMutex(const FairMutex&) = delete;
  FairMutex& operator=(const FairMutex&) = delete;

  void lock() {
    std::unique_lock guard(guard_);
    const uint64_t ticket = next_ticket_++;
    turn_.wait(guard, [&] { return ticket == now_serving_; });
  }

  bool try_lock() {
    std::lock_guard guard(guard_);
    if (next_ticket_ != now_serving_) return false;
    ++next_ticket_;
    return true;
  }

  void unlock() {
    bool waiting;
    {
      std::lock_guard guard(guard_);
      ++now_serving_;
      waiting = next_ticket_ != now_serving_;
    }
    // Every waiter wakes and checks its ticket; there are few.
    if (waiting) turn_.notify_all();
  }

 private:
  // Guards the two counters; held only inside lock and unlock.
  std::mutex guard_;
  std::condition_variable turn_;
  uint64_t next_ticket_ = 0;
  uint64_t now_serving_ = 0;
};

}  // namespace tolva::helper

#endif  // TOLVA_HELPER_FAIR_MUTEX_H_
