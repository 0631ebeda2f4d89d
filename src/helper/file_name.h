// The split of a client's file name into name and extension.
//
// Client file names follow Windows rules on every host: both '/' and '\'
// separate elements and a name may begin with a volume name ("C:" or a
// share prefix such as \\host\share).
#ifndef TOLVA_HELPER_FILE_NAME_H_
#define TOLVA_HELPER_FILE_NAME_H_

#include <string>
#include <string_view>
#include <utility>

namespace tolva::helper {

// The last element of `path` by Windows rules: trailing separators and a
// leading volume name removed, then the text after the last separator; ""
// gives "." and a path of separators only gives "\".
std::string WindowsBaseName(std::string_view path);

// Splits a file name or path into (name without extension, extension
// without its dot). Only the last dot of the last element counts, letter
// case is kept, and a name that begins with its only dot ('.gitignore') has
// no extension.
std::pair<std::string, std::string> SplitFileNameAndExt(std::string_view file_name);

}  // namespace tolva::helper

#endif  // TOLVA_HELPER_FILE_NAME_H_
