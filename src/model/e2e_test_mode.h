// The process-wide end-to-end test mode flag: off at start, switched on once
// by start-up when the command line asks for it. Thread-safe.
#ifndef TOLVA_MODEL_E2E_TEST_MODE_H_
#define TOLVA_MODEL_E2E_TEST_MODE_H_

namespace tolva::model {

// True once end-to-end test mode has been switched on.
bool IsE2ETest();

// Switches end-to-end test mode on; it is never switched off.
void EnableE2ETest();

// Sets the flag either way. For tests only.
void SetE2ETestForTesting(bool on);

}  // namespace tolva::model

#endif  // TOLVA_MODEL_E2E_TEST_MODE_H_
