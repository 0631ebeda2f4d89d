// Changing a workspace document (tags.json, tag_groups.json): the one way in
// which a handler changes one. The document's lock (model/document_lock.h) is
// held over the load, the change and the save, so that overlapping changes of
// one document both reach it.
//
// A document type provides `Status LoadForChange()` (model/damaged_document.h
// says what it accepts) and `Status Save()`. Thread-safe: each call works on
// its caller's own value.
#ifndef TOLVA_MODEL_DOCUMENT_CHANGE_H_
#define TOLVA_MODEL_DOCUMENT_CHANGE_H_

#include <concepts>
#include <string>

#include "helper/error.h"
#include "model/document_lock.h"

namespace tolva::model {

template <typename Document>
concept ChangeableDocument = requires(Document document) {
  { document.LoadForChange() } -> std::same_as<Status>;
  { document.Save() } -> std::same_as<Status>;
};

// Locks the document at `path`, loads `document` from it, applies `change`
// and saves it. Fails with the load failure before the change, with the
// change's own failure (nothing saved), or with the save failure.
template <ChangeableDocument Document, std::invocable<Document&> Change>
[[nodiscard]] Status ChangeDocument(Document& document, const std::string& path, Change&& change) {
  const auto lock = LockDocument(path);
  if (Status loaded = document.LoadForChange(); !loaded) return loaded;
  if (Status changed = change(document); !changed) return changed;
  return document.Save();
}

}  // namespace tolva::model

#endif  // TOLVA_MODEL_DOCUMENT_CHANGE_H_
