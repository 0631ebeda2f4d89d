/*
 * Checks that LockDocument lets one thread at a time hold a given path. A second thread waiting on
 * a held path goes on only after unlock, while a different path is taken at once.
 */
#include "model/document_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace tolva::model {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Takes and releases the lock of `path` on another thread.
std::future<bool> LockElsewhere(const char* path) {
  // std::launch::async forces a real thread. The lock is dropped when the lambda returns, so the
  // future only reports whether it was owned.
  return std::async(std::launch::async, [path] { return LockDocument(path).owns_lock(); });
}

TEST(DocumentLock, OnePathIsHeldByOneThreadAndOtherPathsAreFree) {
  auto held = LockDocument("/w/tags.json");
  auto other = LockElsewhere("/w/tag_groups.json");
  ASSERT_EQ(other.wait_for(seconds(10)), std::future_status::ready);
  EXPECT_TRUE(other.get());

  auto same = LockElsewhere("/w/tags.json");
  // The 200 ms timeout shows the second thread is still blocked on the held path.
  EXPECT_EQ(same.wait_for(milliseconds(200)), std::future_status::timeout);
  held.unlock();
  ASSERT_EQ(same.wait_for(seconds(10)), std::future_status::ready);
  EXPECT_TRUE(same.get());
}

}  // namespace
}  // namespace tolva::model
