/*
 * Builds the paths of the home-directory documents by joining the home directory from the current
 * Env with a fixed relative path; in end-to-end test mode both documents live under
 * .tolva/e2e-test instead.
 */
#include "model/document_paths.h"

#include "helper/env.h"
#include "helper/path.h"
#include "model/e2e_test_mode.h"

namespace tolva::model {
namespace {

Result<std::string> InHome(const char* relative_path) {
  Result<std::string> home = helper::CurrentEnv().HomeDirectory();
  if (!home) return std::unexpected(home.error());
  return helper::JoinPath(*home, relative_path);
}

}  // namespace

Result<std::string> ConfigFilePath() {
  return InHome(IsE2ETest() ? ".tolva/e2e-test/e2e-test-config.json" : ".tolva/config.json");
}

Result<std::string> AccessTokenFilePath() {
  return InHome(IsE2ETest() ? ".tolva/e2e-test/access_token.json" : ".tolva/access_token.json");
}

}  // namespace tolva::model
