// OriginPolicy: which requests may reach the routes. The server answers on
// loopback only, but the user's browser runs there too, and login asks no
// secret: a page from anywhere could list the workspaces and take tokens,
// and through DNS rebinding (a foreign name that resolves to 127.0.0.1) act
// as the front end itself. So a request passes only when its Host header
// names this machine and its Origin, when it is a web page's, is a page of
// this machine; the user may list more origins and host names (main reads
// them from the environment). Immutable once made; thread-safe.
#ifndef TOLVA_HTTP_ORIGIN_POLICY_H_
#define TOLVA_HTTP_ORIGIN_POLICY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"

namespace tolva::http {

class OriginPolicy {
 public:
  // Loopback names only.
  OriginPolicy() = default;

  // Loopback names and the entries of `extra`, separated by commas or white
  // space. An entry holding "://" is an http or https origin, allowed as
  // Origin (its default port may be written or not; one trailing '/' is
  // ignored). Any other entry is a host name without a port, which then
  // counts as a loopback name in both headers, with any port. An entry that
  // is neither is left out and kept in ignored_entries().
  explicit OriginPolicy(std::string_view extra);

  // The entries that were left out, as written.
  const std::vector<std::string>& ignored_entries() const { return ignored_entries_; }

  // Why `request` is refused, for the console: `Host "..."` or
  // `Origin "..."`, the value quoted with control bytes escaped and any
  // userinfo left out; nullopt when it passes. A request without Host or
  // Origin passes that check; every value of a repeated header is checked.
  std::optional<std::string> Refusal(const Request& request) const;

  // Whether a Host value names this machine or a listed host.
  bool AllowsHost(std::string_view value) const;
  // Whether an Origin value may send requests: "null", a scheme other than
  // http and https, or an http(s) origin whose host is allowed or that is
  // listed.
  bool AllowsOrigin(std::string_view value) const;

 private:
  struct ExtraOrigin {
    std::string scheme;
    std::string host;  // as NormalName gives it
    uint16_t port;     // the scheme's default when none was written
  };

  bool IsAllowedHost(std::string_view host) const;
  void AddEntry(std::string_view entry);

  std::vector<std::string> extra_names_;  // as NormalName gives them
  std::vector<ExtraOrigin> extra_origins_;
  std::vector<std::string> ignored_entries_;
};

}  // namespace tolva::http

#endif  // TOLVA_HTTP_ORIGIN_POLICY_H_
