/*
 * Cleans and splits '/'-separated host paths by their text alone; JoinPath and DirName both end in
 * CleanPath.
 */
#include "helper/path.h"

#include <vector>

namespace tolva::helper {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> elements;
  size_t start = 0;
  // Running until start passes the size also handles the text after the last '/', even when that
  // text is empty.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(start, end - start);
    if (element.empty() || element == ".") {
      // nothing
    } else if (element == "..") {
      // "a/b/../../c" cancels b, then a, giving "c". A ".." with nothing to cancel stays on a
      // relative path ("../a") and is dropped on a rooted one ("/../a" gives "/a").
      if (!elements.empty() && elements.back() != "..") {
        elements.pop_back();
      } else if (!rooted) {
        elements.push_back(element);
      }
    } else {
      elements.push_back(element);
    }
    start = end + 1;
  }
  std::string cleaned = rooted ? "/" : "";
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) cleaned += '/';
    cleaned += elements[i];
  }
  return cleaned.empty() ? "." : cleaned;
}

std::string JoinPath(std::string_view first, std::string_view second) {
  if (first.empty() && second.empty()) return "";
  if (first.empty()) return CleanPath(second);
  if (second.empty()) return CleanPath(first);
  std::string joined(first);
  joined += '/';
  joined += second;
  return CleanPath(joined);
}

std::string DirName(std::string_view path) {
  const size_t last = path.rfind('/');
  if (last == std::string_view::npos) return ".";
  // Keeping the final '/' makes "/c.json" give "/" rather than ".".
  return CleanPath(path.substr(0, last + 1));
}

std::string_view BaseName(std::string_view path) {
  const size_t last = path.rfind('/');
  return last == std::string_view::npos ? path : path.substr(last + 1);
}

}  // namespace tolva::helper
