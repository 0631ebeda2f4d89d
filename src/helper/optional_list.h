// Lists that may be absent, as documents store them: an absent list (written
// as null) differs from an empty one ([]).
#ifndef TOLVA_HELPER_OPTIONAL_LIST_H_
#define TOLVA_HELPER_OPTIONAL_LIST_H_

#include <optional>
#include <utility>
#include <vector>

namespace tolva::helper {

// Removes every element for which `matches` is true, keeping the order of
// the rest. The list becomes absent when no element remains, also when it
// was absent, empty or had no match.
template <typename T, typename Predicate>
void RemoveAllLeavingAbsentWhenEmpty(std::optional<std::vector<T>>& list, Predicate matches) {
  std::optional<std::vector<T>> kept;
  if (list) {
    for (T& element : *list) {
      if (matches(std::as_const(element))) continue;
      if (!kept) kept.emplace();
      kept->push_back(std::move(element));
    }
  }
  list = std::move(kept);
}

}  // namespace tolva::helper

#endif  // TOLVA_HELPER_OPTIONAL_LIST_H_
