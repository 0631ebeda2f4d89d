// Where the documents in the user's home directory live. The choice between
// the normal and the end-to-end test files is made afresh on every call.
#ifndef TOLVA_MODEL_DOCUMENT_PATHS_H_
#define TOLVA_MODEL_DOCUMENT_PATHS_H_

#include <sys/types.h>

#include <string>

#include "helper/error.h"

namespace tolva::model {

// The directories that hold these documents are the user's alone.
inline constexpr mode_t kPrivateDirMode = 0700;

// home/.tolva/config.json, or home/.tolva/e2e-test/e2e-test-config.json in
// end-to-end test mode. Fails when the home directory cannot be determined.
[[nodiscard]] Result<std::string> ConfigFilePath();

// home/.tolva/access_token.json, or home/.tolva/e2e-test/access_token.json in
// end-to-end test mode.
[[nodiscard]] Result<std::string> AccessTokenFilePath();

}  // namespace tolva::model

#endif  // TOLVA_MODEL_DOCUMENT_PATHS_H_
