// A fixture for model tests: a temporary home directory installed through
// the Env seam, end-to-end test mode off, and a fixed time zone.
#ifndef TOLVA_TESTS_SUPPORT_MODEL_FIXTURE_H_
#define TOLVA_TESTS_SUPPORT_MODEL_FIXTURE_H_

#include <gtest/gtest.h>

#include "model/e2e_test_mode.h"
#include "support/test_env.h"

namespace tolva::testing {

class ModelTest : public ::testing::Test {
 protected:
  ModelTest() : env_(home_.path()), override_(env_), zone_("Asia/Tokyo") {
    model::SetE2ETestForTesting(false);
  }
  ~ModelTest() override { model::SetE2ETestForTesting(false); }

  std::string HomePath(std::string_view relative) const { return home_.Join(relative); }

  TempDir home_;
  TestEnv env_;
  helper::ScopedEnvOverride override_;
  ScopedTimeZone zone_;
};

}  // namespace tolva::testing

#endif  // TOLVA_TESTS_SUPPORT_MODEL_FIXTURE_H_
