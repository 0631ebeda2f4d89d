#include "model/damaged_document.h"

#include <string_view>

#include "helper/env.h"
#include "helper/timestamp.h"

namespace tolva::model {
namespace {

// Far more than one document can be damaged and replaced within a second.
constexpr int kMaxCounter = 1000;

// "YYYYMMDDTHHMMSS" of `now` in its own (local) offset.
std::string CompactLocalTime(const helper::Timestamp& now) {
  std::string rfc3339;
  if (!helper::AppendRfc3339(now, rfc3339)) rfc3339 = "0000-00-00T00:00:00";
  std::string compact;
  for (char c : std::string_view(rfc3339).substr(0, 19)) {
    if (c != '-' && c != ':') compact += c;
  }
  return compact;
}

}  // namespace

Result<std::string> KeepDamagedDocumentAside(const std::string& document_path) {
  helper::Env& env = helper::CurrentEnv();
  const std::string base = document_path + ".damaged-" + CompactLocalTime(env.Now());
  for (int counter = 0; counter <= kMaxCounter; ++counter) {
    const std::string target = counter == 0 ? base : base + "-" + std::to_string(counter);
    // rename would replace an earlier kept document of the same second.
    Result<helper::FileInfo> taken = env.Stat(target);
    if (taken) continue;
    if (!taken.error().IsNotFound()) return std::unexpected(taken.error());
    Status moved = env.RenameFile(document_path, target);
    if (moved) return target;
    if (moved.error().IsNotFound()) return std::string();
    return std::unexpected(moved.error());
  }
  return std::unexpected(Error::AlreadyExists("keep " + document_path + ": every name " + base +
                                              "-N up to " + std::to_string(kMaxCounter) +
                                              " is taken"));
}

}  // namespace tolva::model
