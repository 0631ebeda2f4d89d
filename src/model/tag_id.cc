#include "model/tag_id.h"

#include <mutex>
#include <unordered_set>

namespace tolva::model {
namespace {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

struct InternedTexts {
  // Guards `texts`. Elements of an unordered_set never move, so the
  // pointers handed out stay valid.
  std::mutex guard;
  std::unordered_set<std::string, TextHash, std::equal_to<>> texts;
};

InternedTexts& Interned() {
  // Never destroyed: ids live in records until the process ends.
  static InternedTexts* const interned = new InternedTexts();
  return *interned;
}

const std::string* Intern(std::string_view text) {
  InternedTexts& interned = Interned();
  std::lock_guard lock(interned.guard);
  auto found = interned.texts.find(text);
  if (found == interned.texts.end()) found = interned.texts.emplace(text).first;
  return &*found;
}

}  // namespace

TagId::TagId() : text_(Intern("")) {}

TagId::TagId(std::string_view text) : text_(Intern(text)) {}

}  // namespace tolva::model
