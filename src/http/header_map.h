// HeaderMap: response header fields in canonical form ("Content-Type"),
// each name with its values in the order they were added. Written sorted by
// name, the way the front end has always received them. Not thread-safe.
#ifndef TOLVA_HTTP_HEADER_MAP_H_
#define TOLVA_HTTP_HEADER_MAP_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolva::http {

// Whether `c` may appear in an HTTP token (RFC 9110 tchar): header names,
// media types and their parameter names.
constexpr bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// "content-type" -> "Content-Type": the first letter and every letter after
// a hyphen upper case, the rest lower case. Names holding a space or
// another byte outside a token are left as they are.
std::string CanonicalHeaderName(std::string_view name);

class HeaderMap {
 public:
  // Replaces every value of `name` by `value`.
  void Set(std::string_view name, std::string value);
  // Adds a further value, written as a further line.
  void Add(std::string_view name, std::string value);
  void Del(std::string_view name);
  // The first value, if any.
  std::optional<std::string_view> Get(std::string_view name) const;
  bool Has(std::string_view name) const { return Get(name).has_value(); }

  // Sorted by canonical name.
  const std::map<std::string, std::vector<std::string>>& fields() const { return fields_; }

 private:
  std::map<std::string, std::vector<std::string>> fields_;
};

}  // namespace tolva::http

#endif  // TOLVA_HTTP_HEADER_MAP_H_
