// Lexical path operations on host paths ('/' separated). Nothing here
// touches the file system.
#ifndef TOLVA_HELPER_PATH_H_
#define TOLVA_HELPER_PATH_H_

#include <string>
#include <string_view>

namespace tolva::helper {

// The shortest path equal to `path` by lexical processing: repeated
// separators become one, "." elements go, ".." removes the element before
// it (at the root it is dropped), no trailing separator. "" gives ".".
std::string CleanPath(std::string_view path);

// Joins the non-empty elements with '/' and cleans the result; "" when all
// are empty.
std::string JoinPath(std::string_view first, std::string_view second);

// Everything but the last element, cleaned: "a/b/c.json" gives "a/b",
// "c.json" gives ".", "/c.json" gives "/".
std::string DirName(std::string_view path);

// The last element: "a/b/c.json" gives "c.json".
std::string_view BaseName(std::string_view path);

}  // namespace tolva::helper

#endif  // TOLVA_HELPER_PATH_H_
