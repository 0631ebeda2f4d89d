/*
 * Keeps the list of access tokens and their workspace ids in a JSON document. Load records the
 * document's path, which Save needs, and treats a missing file as no error. GenerateAccessToken
 * holds a global mutex across loading, pruning, appending and saving. This way concurrent calls in
 * this process each add their token to what the last one saved. Lookups drop expired entries in
 * memory before comparing.
 */
#include "model/access_token.h"

#include "helper/console.h"
#include "helper/env.h"
#include "helper/file_util.h"
#include "helper/secure_random.h"
#include "model/document_paths.h"
#include "model/json_accessor.h"

namespace tolva::model {

std::mutex generate_access_token_mutex;

namespace {

// 18 random bytes give the 36 hexadecimal characters of a token.
constexpr size_t kTokenBytes = 18;

void PrintLoadMessage(std::string_view what, const std::string& path) {
  std::string line = "[AccessToken Model] ";
  line += what;
  line += " [";
  line += path;
  line += ']';
  helper::ConsoleWrite(line);
}

}  // namespace

// Only a length mismatch returns early. Otherwise every byte pair is XORed into one accumulator,
// so the loop runs over all bytes whatever the position of the first difference.
bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

Status AccessToken::Load() {
  Result<std::string> path = AccessTokenFilePath();
  if (!path) return std::unexpected(path.error());
  file_path = *path;
  if (!helper::FileExists(file_path, kMaxDocumentSize)) {
    PrintLoadMessage("file not exists.", file_path);
    return OkStatus();
  }
  Result<std::string> bytes = FileSystem().ReadJson(file_path);
  if (!bytes) {
    PrintLoadMessage("faild to read json file.", file_path);
    return std::unexpected(bytes.error());
  }
  if (Status decoded = json::DecodeJson(*bytes, *this); !decoded) {
    PrintLoadMessage("faild to unmarshal json file.", file_path);
    return decoded;
  }
  return OkStatus();
}

Status AccessToken::Save() const {
  // A store that was never loaded has no path and cannot be saved.
  if (file_path.empty()) return std::unexpected(Error::Internal("access tokens: no location"));
  return FileSystem().SaveJson(file_path, *this,
                               SaveOptions{.dir_mode = kPrivateDirMode, .owner_only = true});
}

void AccessToken::DeleteExpireToken() {
  std::vector<AccessTokenInfo> kept;
  kept.reserve(access_token_list.size());
  for (AccessTokenInfo& info : access_token_list) {
    const helper::Timestamp cut_off =
        helper::AddLocalCalendarDays(helper::CurrentEnv().Now(), -kAccessTokenLifeDays);
    // Before is strict, so a token issued exactly kAccessTokenLifeDays local calendar days ago is
    // kept. One issued a moment earlier is dropped.
    if (!info.generated_at.Before(cut_off)) kept.push_back(std::move(info));
  }
  access_token_list = std::move(kept);
}

std::optional<std::string> AccessToken::GetWorkspaceId(std::string_view access_token) {
  // The pruning changes only this object. Nothing is saved here.
  DeleteExpireToken();
  for (const AccessTokenInfo& info : access_token_list) {
    // The first matching entry wins.
    if (ConstantTimeEquals(info.access_token, access_token)) return info.workspace_id;
  }
  return std::nullopt;
}

Result<AccessToken> NewAccessToken() {
  AccessToken store;
  if (Status loaded = store.Load(); !loaded) return std::unexpected(loaded.error());
  return store;
}

Result<std::string> GenerateAccessToken(std::string_view workspace_id) {
  std::lock_guard lock(generate_access_token_mutex);
  std::string token = helper::SecureRandomStr(kTokenBytes);
  const helper::Timestamp issued_at = helper::CurrentEnv().Now();
  AccessToken store;
  // Reloading under the lock appends to the latest saved list rather than to a stale copy.
  if (Status loaded = store.Load(); !loaded) return std::unexpected(loaded.error());
  store.DeleteExpireToken();
  store.access_token_list.push_back({std::string(workspace_id), token, issued_at});
  // If saving fails, the new token is not returned.
  if (Status saved = store.Save(); !saved) return std::unexpected(saved.error());
  return token;
}

}  // namespace tolva::model
