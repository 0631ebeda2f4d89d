// Host and Origin header values taken apart, and the loopback names among
// their hosts. The server answers only on loopback, but so is every web page
// the user's browser shows; these are the pieces with which the request
// chain tells the front end from a foreign page. Pure functions;
// thread-safe.
#ifndef TOLVA_HTTP_LOOPBACK_ORIGIN_H_
#define TOLVA_HTTP_LOOPBACK_ORIGIN_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolva::http {

// The parts of "host[:port]": a Host header value, or an origin's authority.
struct HostAndPort {
  // As written: a name, a dotted quad or a bracketed IPv6 literal.
  std::string_view host;
  // nullopt when there is no port or an empty one.
  std::optional<uint16_t> port;
};

// Takes "host[:port]" apart; nullopt unless `text` is exactly that: a host
// of letters, digits, '-', '_' and '.' or a bracketed IPv6 address, then
// optionally ':' and a decimal port of at most 65535 (or nothing). Userinfo,
// a path, spaces and percent escapes are refused.
std::optional<HostAndPort> SplitHostAndPort(std::string_view text);

// Whether `host` (as SplitHostAndPort gives it) always means this machine:
// "localhost" or a name ending in ".localhost" (any letter case, one
// trailing dot allowed), a dotted quad 127.a.b.c (four decimal parts, no
// leading zeros), [::1] or [::ffff:127.a.b.c].
bool IsLoopbackName(std::string_view host);

// What an Origin header value is.
struct OriginParts {
  enum class Kind {
    kNull,         // "null": a page from a file, a sandboxed frame
    kHttp,         // an http or https origin: scheme "://" host [":" port]
    kOtherScheme,  // file:, a desktop web view's own scheme (app:, tauri:)
    kMalformed,    // no scheme, or an http(s) value that is not an origin
  };
  Kind kind = Kind::kMalformed;
  // For kHttp: "http" or "https", lower case.
  std::string_view scheme;
  // For kHttp: the authority.
  HostAndPort authority;
};

OriginParts ParseOrigin(std::string_view value);

}  // namespace tolva::http

#endif  // TOLVA_HTTP_LOOPBACK_ORIGIN_H_
