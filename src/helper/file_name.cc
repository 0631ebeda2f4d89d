#include "helper/file_name.h"

namespace tolva::helper {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the volume name that begins `path`: "C:" or a share prefix
// "\\host\share" (either separator); 0 when there is none.
size_t VolumeNameLength(std::string_view path) {
  if (path.size() < 2) return 0;
  if (path[1] == ':' && IsAsciiLetter(path[0])) return 2;
  const size_t length = path.size();
  if (length >= 5 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]) &&
      path[2] != '.') {
    // The host name runs to the next separator; the share name, which must
    // not begin with another separator or a dot, runs to the one after.
    for (size_t n = 3; n < length - 1; ++n) {
      if (!IsSeparator(path[n])) continue;
      ++n;
      if (IsSeparator(path[n]) || path[n] == '.') return 0;
      while (n < length && !IsSeparator(path[n])) ++n;
      return n;
    }
  }
  return 0;
}

}  // namespace

std::string WindowsBaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  path.remove_prefix(VolumeNameLength(path));
  size_t start = path.size();
  while (start > 0 && !IsSeparator(path[start - 1])) --start;
  path.remove_prefix(start);
  if (path.empty()) return "\\";
  return std::string(path);
}

std::pair<std::string, std::string> SplitFileNameAndExt(std::string_view file_name) {
  std::string_view extension;
  for (size_t i = file_name.size(); i > 0; --i) {
    const char c = file_name[i - 1];
    if (IsSeparator(c)) break;
    if (c == '.') {
      extension = file_name.substr(i - 1);
      break;
    }
  }
  std::string base = WindowsBaseName(file_name);
  if (extension.size() < 2) return {std::move(base), ""};
  if (extension.size() == file_name.size()) return {std::string(file_name), ""};
  if (base.size() < extension.size()) return {"", std::string(extension.substr(1))};
  base.resize(base.size() - extension.size());
  return {std::move(base), std::string(extension.substr(1))};
}

}  // namespace tolva::helper
