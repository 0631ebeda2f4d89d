#include "http/loopback_origin.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <string>

#include "helper/ascii.h"

namespace tolva::http {
namespace {

constexpr bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The bytes browsers send in a host name (IDNs travel as punycode), and
// those of a dotted quad.
constexpr bool IsNameByte(char c) {
  return IsAsciiLetter(c) || IsDigit(c) || c == '-' || c == '_' || c == '.';
}

// A URI scheme: a letter, then letters, digits, '+', '-' and '.'.
bool IsScheme(std::string_view text) {
  if (text.empty() || !IsAsciiLetter(text.front())) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return IsAsciiLetter(c) || IsDigit(c) || c == '+' || c == '-' || c == '.';
  });
}

// The C library's parsers are strict: exactly four decimal parts without
// leading zeros, and IPv6 text without a zone; the loose forms a resolver
// would take (127.1, 2130706433, 0x7f.1) are refused.
bool ParseIpv4(std::string_view text, in_addr& address) {
  return ::inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}
bool ParseIpv6(std::string_view text, in6_addr& address) {
  return ::inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

// Reads the text after a host's ':' into `port`: empty (the scheme's
// default, as RFC 3986 allows) or a decimal number up to 65535.
bool ReadPort(std::string_view text, std::optional<uint16_t>& port) {
  if (text.empty()) return true;
  uint32_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return false;
  }
  port = static_cast<uint16_t>(value);
  return true;
}

// "localhost" and the names below it, which resolve to this machine and
// never through DNS (RFC 6761), so no foreign page can be served from one.
bool IsLocalhostName(std::string_view name) {
  constexpr std::string_view kLocalhost = "localhost";
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.size() < kLocalhost.size() ||
      !helper::EqualsIgnoreCase(name.substr(name.size() - kLocalhost.size()), kLocalhost)) {
    return false;
  }
  name.remove_suffix(kLocalhost.size());
  if (name.empty()) return true;
  // What is left must be whole labels and a dot: not "evillocalhost",
  // ".localhost", "a..localhost" or "localhost..".
  return name.back() == '.' && name.front() != '.' && name.find("..") == std::string_view::npos &&
         std::all_of(name.begin(), name.end(), IsNameByte);
}

}  // namespace

std::optional<HostAndPort> SplitHostAndPort(std::string_view text) {
  size_t host_end;
  if (text.starts_with('[')) {
    host_end = text.find(']');
    in6_addr ignored;
    if (host_end == std::string_view::npos || !ParseIpv6(text.substr(1, host_end - 1), ignored)) {
      return std::nullopt;
    }
    ++host_end;
  } else {
    host_end = std::min(text.find(':'), text.size());
    if (host_end == 0 ||
        !std::all_of(text.begin(), text.begin() + static_cast<ptrdiff_t>(host_end), IsNameByte)) {
      return std::nullopt;
    }
  }
  HostAndPort parts{text.substr(0, host_end), std::nullopt};
  const std::string_view rest = text.substr(host_end);
  if (rest.empty()) return parts;
  if (rest.front() != ':' || !ReadPort(rest.substr(1), parts.port)) return std::nullopt;
  return parts;
}

bool IsLoopbackName(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    in6_addr address;
    if (!ParseIpv6(host.substr(1, host.size() - 2), address)) return false;
    return IN6_IS_ADDR_LOOPBACK(&address) ||
           (IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127);
  }
  in_addr address;
  if (ParseIpv4(host, address)) return (ntohl(address.s_addr) >> 24) == 127;
  return IsLocalhostName(host);
}

OriginParts ParseOrigin(std::string_view value) {
  OriginParts parts;
  if (value == "null") {
    parts.kind = OriginParts::Kind::kNull;
    return parts;
  }
  const size_t colon = value.find(':');
  if (colon == std::string_view::npos || !IsScheme(value.substr(0, colon))) return parts;
  const std::string_view scheme = value.substr(0, colon);
  const bool http = helper::EqualsIgnoreCase(scheme, "http");
  if (!http && !helper::EqualsIgnoreCase(scheme, "https")) {
    parts.kind = OriginParts::Kind::kOtherScheme;
    return parts;
  }
  // A browser's origin is exactly scheme://host[:port]; anything more (a
  // path, userinfo) is not one and is refused rather than guessed at.
  const std::string_view rest = value.substr(colon + 1);
  if (!rest.starts_with("//")) return parts;
  const std::optional<HostAndPort> authority = SplitHostAndPort(rest.substr(2));
  if (!authority) return parts;
  parts.kind = OriginParts::Kind::kHttp;
  parts.scheme = http ? "http" : "https";
  parts.authority = *authority;
  return parts;
}

}  // namespace tolva::http
