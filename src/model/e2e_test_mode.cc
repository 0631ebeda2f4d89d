/*
 * Keeps the end-to-end test mode flag in one atomic boolean.
 */
#include "model/e2e_test_mode.h"

#include <atomic>

namespace tolva::model {
namespace {

std::atomic<bool> e2e_test{false};

}  // namespace

// The acquire load pairs with the release stores below.
bool IsE2ETest() { return e2e_test.load(std::memory_order_acquire); }

void EnableE2ETest() { e2e_test.store(true, std::memory_order_release); }

void SetE2ETestForTesting(bool on) { e2e_test.store(on, std::memory_order_release); }

}  // namespace tolva::model
