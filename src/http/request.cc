/*
 * Splits a request target into path and query, and answers header and query lookups.
 * SetRequestTarget fills target, path, raw_path and raw_query. QueryParams decodes raw_query
 * afresh on each call, so HasQueryParam and QueryParam each parse it again. Unescape undoes %XX
 * escapes for both path and query, and EscapePath re-spells a decoded path so that a target
 * escaped another way keeps its raw form.
 */
#include "http/request.h"

#include "helper/ascii.h"

namespace tolva::http {
namespace {

// Bytes outside this set are written by EscapePath as %XX.
bool StaysUnescapedInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.~$&+,/:;=@").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

// Names match case-insensitively; only the first of repeated headers is given.
std::optional<std::string_view> Request::Header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (helper::EqualsIgnoreCase(field, name)) return value;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> Request::QueryParams() const {
  std::vector<std::pair<std::string, std::string>> params;
  std::string_view rest = raw_query;
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    // A semicolon used to separate pairs too; such pairs are refused now.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    const size_t equals = pair.find('=');
    // A pair without '=' gets an empty value. A pair with a bad escape in its key or value is
    // dropped, so "a=%zz&b=1" gives only b.
    std::optional<std::string> key = Unescape(pair.substr(0, equals), true);
    std::optional<std::string> value =
        equals == std::string_view::npos ? std::string() : Unescape(pair.substr(equals + 1), true);
    if (!key || !value) continue;
    params.emplace_back(std::move(*key), std::move(*value));
  }
  return params;
}

bool Request::HasQueryParam(std::string_view name) const {
  for (const auto& [key, value] : QueryParams()) {
    if (key == name) return true;
  }
  return false;
}

std::string Request::QueryParam(std::string_view name) const {
  // Gives the first match; "" when absent, which only HasQueryParam tells apart from an empty
  // value.
  for (auto& [key, value] : QueryParams()) {
    if (key == name) return std::move(value);
  }
  return "";
}

std::optional<std::string> Unescape(std::string_view text, bool plus_is_space) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Two bytes must follow '%': "%4" or a trailing '%' fails the whole text.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = helper::HexDigitValue(text[i + 1]);
      const int low = helper::HexDigitValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // Any byte may result, so "%2F" yields '/'.
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      decoded += ' ';
    } else {
      decoded += c;
    }
  }
  return decoded;
}

// Hex digits are upper case: ' ' becomes "%20".
std::string EscapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(path.size());
  for (unsigned char c : path) {
    if (StaysUnescapedInPath(c)) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0x0F];
    }
  }
  return escaped;
}

Status SetRequestTarget(std::string_view target, Request& request) {
  request.target = std::string(target);
  std::string_view rest = target;
  // Holds "/" and the query of an absolute URI that has no path.
  std::string rooted;
  // An absolute URI carries scheme and authority before its path.
  for (std::string_view scheme : {"http://", "https://"}) {
    if (helper::StartsWithIgnoreCase(rest, scheme)) {
      rest.remove_prefix(scheme.size());
      const size_t path_start = rest.find_first_of("/?");
      if (path_start == std::string_view::npos) {
        rest = "/";
      } else if (rest[path_start] == '?') {
        rooted = "/";
        rooted += rest.substr(path_start);
        rest = rooted;
      } else {
        rest = rest.substr(path_start);
      }
      break;
    }
  }
  if (rest.empty() || (rest.front() != '/' && rest != "*")) {
    return std::unexpected(Error::InvalidArgument("invalid request target"));
  }
  const size_t question = rest.find('?');
  const std::string_view escaped_path = rest.substr(0, question);
  request.raw_query =
      question == std::string_view::npos ? "" : std::string(rest.substr(question + 1));
  std::optional<std::string> path = Unescape(escaped_path, false);
  if (!path) return std::unexpected(Error::InvalidArgument("invalid URL escape in request path"));
  request.path = std::move(*path);
  // raw_path is set only when the decoded path re-escapes to different text: "/a%2Fb" decodes to
  // "/a/b", re-escaping gives "/a/b", so raw_path keeps "/a%2Fb".
  request.raw_path = EscapePath(request.path) == escaped_path ? "" : std::string(escaped_path);
  return OkStatus();
}

}  // namespace tolva::http
