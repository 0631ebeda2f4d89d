// TagId: the id of a tag as an image record carries it. Equal ids share one
// interned text for the process's life, so a record's tag list costs a
// pointer per tag, and two ids compare by pointer. The number of distinct
// ids is that of the tags ever seen in the documents, which is small.
// Value type; thread-safe (interning is serialised inside).
#ifndef TOLVA_MODEL_TAG_ID_H_
#define TOLVA_MODEL_TAG_ID_H_

#include <functional>
#include <string>
#include <string_view>

namespace tolva::model {

class TagId {
 public:
  // The empty id.
  TagId();
  // Interns `text`.
  TagId(std::string_view text);  // NOLINT(google-explicit-constructor): ids are texts
  TagId(const char* text) : TagId(std::string_view(text)) {}         // NOLINT
  TagId(const std::string& text) : TagId(std::string_view(text)) {}  // NOLINT

  const std::string& str() const { return *text_; }
  std::string_view view() const { return *text_; }
  operator std::string_view() const { return *text_; }  // NOLINT

  // For the document layer (json/record.h): a tag id is a JSON string.
  std::string_view JsonText() const { return *text_; }
  static TagId FromJsonText(std::string_view text) { return TagId(text); }

  friend bool operator==(const TagId& a, const TagId& b) { return a.text_ == b.text_; }
  friend bool operator==(const TagId& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const TagId& a, const char* b) { return a.view() == b; }
  friend bool operator==(const TagId& a, const std::string& b) { return a.view() == b; }

 private:
  const std::string* text_;
};

}  // namespace tolva::model

template <>
struct std::hash<tolva::model::TagId> {
  size_t operator()(const tolva::model::TagId& id) const {
    return std::hash<const void*>()(&id.str());
  }
};

#endif  // TOLVA_MODEL_TAG_ID_H_
