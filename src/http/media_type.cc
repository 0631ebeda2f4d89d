#include "http/media_type.h"

#include <optional>
#include <utility>

#include "helper/ascii.h"
#include "http/header_map.h"

namespace tolva::http {
namespace {

constexpr size_t npos = std::string_view::npos;

std::unexpected<Error> Invalid(std::string message) {
  return std::unexpected(Error::InvalidArgument(std::move(message)));
}

// RFC 2045 tspecials: the bytes a backslash escapes in a quoted-string.
bool IsTSpecial(char c) { return std::string_view("()<>@,;:\\\"/[]?=").find(c) != npos; }

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view TrimLeftSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimSpace(std::string_view s) {
  s = TrimLeftSpace(s);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Takes the longest token at the front of `*v`; "" (and `*v` unchanged) when
// there is none.
std::string_view ConsumeToken(std::string_view* v) {
  size_t end = 0;
  while (end < v->size() && IsTokenChar((*v)[end])) ++end;
  const std::string_view token = v->substr(0, end);
  v->remove_prefix(end);
  return token;
}

// Takes a token or a quoted-string from the front of `*v`. A backslash
// escapes only a tspecial; before anything else it is a literal backslash,
// as browsers send Windows paths ("C:\dir\a.png") unescaped.
bool ConsumeValue(std::string_view* v, std::string* value) {
  if (v->empty()) return false;
  if (v->front() != '"') {
    *value = ConsumeToken(v);
    return !value->empty();
  }
  std::string unquoted;
  for (size_t i = 1; i < v->size(); ++i) {
    const char c = (*v)[i];
    if (c == '"') {
      *value = std::move(unquoted);
      v->remove_prefix(i + 1);
      return true;
    }
    if (c == '\\' && i + 1 < v->size() && IsTSpecial((*v)[i + 1])) {
      unquoted += (*v)[++i];
    } else if (c == '\r' || c == '\n') {
      return false;
    } else {
      unquoted += c;
    }
  }
  return false;  // no closing quote
}

// Takes "; name=value" from the front of `*v`; false (and `*v` unchanged)
// when it is not there.
bool ConsumeMediaParam(std::string_view* v, std::string* name, std::string* value) {
  std::string_view rest = TrimLeftSpace(*v);
  if (!rest.starts_with(';')) return false;
  rest = TrimLeftSpace(rest.substr(1));
  *name = helper::AsciiLower(ConsumeToken(&rest));
  if (name->empty()) return false;
  rest = TrimLeftSpace(rest);
  if (!rest.starts_with('=')) return false;
  rest = TrimLeftSpace(rest.substr(1));
  if (!ConsumeValue(&rest, value)) return false;
  *v = rest;
  return true;
}

// "%41b" gives "Ab"; nullopt when a '%' is not followed by two hex digits.
std::optional<std::string> PercentHexUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    const int high = i + 2 < s.size() ? helper::HexDigitValue(s[i + 1]) : -1;
    const int low = i + 2 < s.size() ? helper::HexDigitValue(s[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// RFC 2231 extended value "charset'language'percent-encoded"; only UTF-8
// and US-ASCII are understood, as nothing here converts charsets.
std::optional<std::string> Decode2231(std::string_view v) {
  const size_t first = v.find('\'');
  if (first == npos) return std::nullopt;
  const size_t second = v.find('\'', first + 1);
  if (second == npos) return std::nullopt;
  const std::string charset = helper::AsciiLower(v.substr(0, first));
  if (charset != "utf-8" && charset != "us-ascii") return std::nullopt;
  return PercentHexUnescape(v.substr(second + 1));
}

Status CheckMediaType(std::string_view type) {
  std::string_view rest = type;
  if (ConsumeToken(&rest).empty()) return Invalid("mime: no media type");
  if (rest.empty()) return OkStatus();  // a disposition such as "form-data"
  if (!rest.starts_with('/')) return Invalid("mime: expected slash after first token");
  rest.remove_prefix(1);
  if (ConsumeToken(&rest).empty()) return Invalid("mime: expected token after slash");
  if (!rest.empty()) return Invalid("mime: unexpected content after media subtype");
  return OkStatus();
}

}  // namespace

Result<MediaType> ParseMediaType(std::string_view v) {
  const std::string_view base = v.substr(0, v.find(';'));
  MediaType media;
  media.type = helper::AsciiLower(TrimSpace(base));
  if (auto checked = CheckMediaType(media.type); !checked) return std::unexpected(checked.error());

  // Base name -> full parameter name -> raw value.
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> starred;
  v.remove_prefix(base.size());
  while (!(v = TrimLeftSpace(v)).empty()) {
    std::string name;
    std::string value;
    if (!ConsumeMediaParam(&v, &name, &value)) {
      if (TrimSpace(v) == ";") break;  // a trailing semicolon is tolerated
      return Invalid("mime: invalid media parameter");
    }
    const size_t star = name.find('*');
    auto& params = star == npos ? media.params : starred[name.substr(0, star)];
    const auto [it, inserted] = params.try_emplace(name, value);
    if (!inserted && it->second != value) return Invalid("mime: duplicate parameter name");
  }

  for (const auto& [key, pieces] : starred) {
    if (const auto whole = pieces.find(key + "*"); whole != pieces.end()) {
      if (auto decoded = Decode2231(whole->second)) media.params[key] = std::move(*decoded);
      continue;
    }
    std::string joined;
    bool found = false;
    // Each round needs a piece of its own, so this ends within pieces.size() rounds.
    for (size_t n = 0;; ++n) {
      const std::string plain = key + "*" + std::to_string(n);
      if (const auto it = pieces.find(plain); it != pieces.end()) {
        found = true;
        joined += it->second;
        continue;
      }
      const auto it = pieces.find(plain + "*");
      if (it == pieces.end()) break;
      found = true;
      const auto decoded = n == 0 ? Decode2231(it->second) : PercentHexUnescape(it->second);
      if (decoded) joined += *decoded;
    }
    if (found) media.params[key] = std::move(joined);
  }
  return media;
}

}  // namespace tolva::http
