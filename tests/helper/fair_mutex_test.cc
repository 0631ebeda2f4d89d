/*
 * Checks FairMutex through std::lock_guard and try_lock. Four threads each add 20000 under the
 * lock, so any lost update shows as a total below 80000. try_lock from another thread must fail
 * while the lock is held and succeed once it is released.
 */
#include "helper/fair_mutex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tolva::helper {
namespace {

TEST(FairMutex, ExcludesAndHandsOverToEveryWaiter) {
  FairMutex mutex;
  long counter = 0;  // unguarded but for the mutex
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        std::lock_guard lock(mutex);
        ++counter;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 80000);
}

TEST(FairMutex, TryLockFailsWhileHeld) {
  FairMutex mutex;
  ASSERT_TRUE(mutex.try_lock());
  std::thread other([&] { EXPECT_FALSE(mutex.try_lock()); });
  other.join();
  mutex.unlock();
  std::thread again([&] {
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
  });
  again.join();
}

}  // namespace
}  // namespace tolva::helper
