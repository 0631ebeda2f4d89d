// AccessToken: the store of login tokens, one document in the user's home
// directory shared by all workspaces. A token admits its holder to one
// workspace for seven calendar days after its issue.
//
// The store is not cached: every issue and every check reads the document
// afresh. Issues are serialised by generate_access_token_mutex; checks take
// no lock of their own. An AccessToken value belongs to one thread.
#ifndef TOLVA_MODEL_ACCESS_TOKEN_H_
#define TOLVA_MODEL_ACCESS_TOKEN_H_

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "helper/error.h"
#include "helper/timestamp.h"
#include "json/record.h"

namespace tolva::model {

// Serialises the issue of tokens over the whole load, purge, append and
// save. Lock order: taken before fs_mutex.
extern std::mutex generate_access_token_mutex;

// How long a token is valid, in calendar days of the local time zone.
inline constexpr int kAccessTokenLifeDays = 7;

struct AccessTokenInfo {
  // The workspace the token admits to.
  std::string workspace_id;
  // 36 lower-case hexadecimal characters.
  std::string access_token;
  // The moment of issue.
  helper::Timestamp generated_at;

  static constexpr auto JsonFields() {
    return std::tuple(json::Field("workspace_id", &AccessTokenInfo::workspace_id),
                      json::Field("access_token", &AccessTokenInfo::access_token),
                      json::Field("generated_at", &AccessTokenInfo::generated_at));
  }
};

struct AccessToken {
  // Where the document lives; set by Load, not stored.
  std::string file_path;
  // The tokens in order of issue, oldest first.
  std::vector<AccessTokenInfo> access_token_list;

  static constexpr auto JsonFields() {
    return std::tuple(json::Field("access_token_list", &AccessToken::access_token_list));
  }

  // Sets file_path and reads the document. A missing or unreadable file
  // leaves the list empty and succeeds; a file that cannot be decoded fails.
  // Prints its messages to standard output.
  [[nodiscard]] Status Load();

  // Writes the store to file_path, readable by the owner only.
  [[nodiscard]] Status Save() const;

  // Drops the tokens issued before the cut-off: now, seven calendar days
  // earlier. A token issued exactly at the cut-off is kept. Does not save.
  void DeleteExpireToken();

  // The workspace id of the first unexpired token equal to `access_token`
  // (compared in constant time), after DeleteExpireToken. Does not save.
  std::optional<std::string> GetWorkspaceId(std::string_view access_token);
};

// Makes an empty store and loads it.
[[nodiscard]] Result<AccessToken> NewAccessToken();

// Issues a new token for `workspace_id` (not checked against the registry),
// stores it and returns it.
[[nodiscard]] Result<std::string> GenerateAccessToken(std::string_view workspace_id);

// Byte-for-byte equality whose time does not depend on where the texts
// differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace tolva::model

#endif  // TOLVA_MODEL_ACCESS_TOKEN_H_
