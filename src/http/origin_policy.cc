#include "http/origin_policy.h"

#include <algorithm>

#include "helper/ascii.h"
#include "http/loopback_origin.h"

namespace tolva::http {
namespace {

// A host name's one spelling for comparisons: lower case, without the
// trailing dot of a fully qualified name.
std::string NormalName(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  return helper::AsciiLower(host);
}

uint16_t EffectivePort(const OriginParts& origin) {
  if (origin.authority.port) return *origin.authority.port;
  return origin.scheme == "https" ? 443 : 80;
}

bool IsSeparator(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A header value as the console shows it: the userinfo of a URL (the text
// up to an '@', where a password would travel) replaced by "***", the rest
// quoted with control bytes escaped, so that a hostile value can neither
// leak a credential into a log nor write terminal controls.
std::string Printable(std::string_view value) {
  const size_t at = value.rfind('@');
  if (at == std::string_view::npos) return helper::PrintableQuote(value, 256);
  const size_t scheme_end = value.find("://");
  const size_t start = scheme_end < at ? scheme_end + 3 : 0;
  const std::string shown =
      std::string(value.substr(0, start)) + "***" + std::string(value.substr(at));
  return helper::PrintableQuote(shown, 256);
}

}  // namespace

OriginPolicy::OriginPolicy(std::string_view extra) {
  size_t begin = 0;
  while (begin < extra.size()) {
    if (IsSeparator(extra[begin])) {
      ++begin;
      continue;
    }
    size_t end = begin;
    while (end < extra.size() && !IsSeparator(extra[end])) ++end;
    AddEntry(extra.substr(begin, end - begin));
    begin = end;
  }
}

void OriginPolicy::AddEntry(std::string_view entry) {
  if (entry.find("://") != std::string_view::npos) {
    std::string_view origin_text = entry;
    if (origin_text.ends_with('/')) origin_text.remove_suffix(1);
    const OriginParts origin = ParseOrigin(origin_text);
    if (origin.kind == OriginParts::Kind::kHttp) {
      extra_origins_.push_back(ExtraOrigin{
          std::string(origin.scheme), NormalName(origin.authority.host), EffectivePort(origin)});
      return;
    }
  } else if (const std::optional<HostAndPort> name = SplitHostAndPort(entry);
             name && name->host.size() == entry.size()) {
    extra_names_.push_back(NormalName(name->host));
    return;
  }
  ignored_entries_.emplace_back(entry);
}

bool OriginPolicy::IsAllowedHost(std::string_view host) const {
  if (IsLoopbackName(host)) return true;
  return std::ranges::find(extra_names_, NormalName(host)) != extra_names_.end();
}

bool OriginPolicy::AllowsHost(std::string_view value) const {
  const std::optional<HostAndPort> parts = SplitHostAndPort(value);
  return parts && IsAllowedHost(parts->host);
}

bool OriginPolicy::AllowsOrigin(std::string_view value) const {
  const OriginParts origin = ParseOrigin(value);
  switch (origin.kind) {
    case OriginParts::Kind::kNull:
    case OriginParts::Kind::kOtherScheme:
      // The front end in a desktop web view or loaded from a file.
      return true;
    case OriginParts::Kind::kMalformed:
      return false;
    case OriginParts::Kind::kHttp:
      break;
  }
  if (IsAllowedHost(origin.authority.host)) return true;
  const std::string host = NormalName(origin.authority.host);
  const uint16_t port = EffectivePort(origin);
  return std::ranges::any_of(extra_origins_, [&](const ExtraOrigin& extra) {
    return extra.scheme == origin.scheme && extra.host == host && extra.port == port;
  });
}

std::optional<std::string> OriginPolicy::Refusal(const Request& request) const {
  for (const auto& [name, value] : request.headers) {
    if (helper::EqualsIgnoreCase(name, "Host") && !AllowsHost(value)) {
      return "Host " + Printable(value);
    }
    if (helper::EqualsIgnoreCase(name, "Origin") && !AllowsOrigin(value)) {
      return "Origin " + Printable(value);
    }
  }
  return std::nullopt;
}

}  // namespace tolva::http
