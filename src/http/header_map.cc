/*
 * Every HeaderMap operation first passes the name through CanonicalHeaderName, so "content-type"
 * and "CONTENT-TYPE" reach the same entry.
 */
#include "http/header_map.h"

namespace tolva::http {

// "x-FOO-bar" gives "X-Foo-Bar". Any byte outside a token makes the name come back unchanged, so
// no such name is ever altered.
std::string CanonicalHeaderName(std::string_view name) {
  for (char c : name) {
    if (!IsTokenChar(c)) return std::string(name);
  }
  std::string canonical(name);
  bool upper = true;
  for (char& c : canonical) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Only a hyphen makes the next letter upper case; after a digit the next letter is made lower
    // case.
    upper = c == '-';
  }
  return canonical;
}

void HeaderMap::Set(std::string_view name, std::string value) {
  fields_[CanonicalHeaderName(name)] = {std::move(value)};
}

void HeaderMap::Add(std::string_view name, std::string value) {
  fields_[CanonicalHeaderName(name)].push_back(std::move(value));
}

void HeaderMap::Del(std::string_view name) { fields_.erase(CanonicalHeaderName(name)); }

std::optional<std::string_view> HeaderMap::Get(std::string_view name) const {
  const auto it = fields_.find(CanonicalHeaderName(name));
  if (it == fields_.end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

}  // namespace tolva::http
