// Per-document locks that serialise the load-change-save of one workspace
// document (tags.json, tag_groups.json), so that two overlapping changes of
// the same document both reach it instead of the later save winning.
//
// The registry is process-wide and thread-safe. Readers that only load a
// document need no lock: every single read and write is whole and atomic.
//
// Lock order: a document lock is taken before fs_mutex and never while
// registry_mutex or generate_access_token_mutex is held. While holding one
// document lock, a thread takes no other document lock, with one exception
// in a fixed order: the tag-group list's lock first, then the tag list's
// lock of the same workspace.
#ifndef TOLVA_MODEL_DOCUMENT_LOCK_H_
#define TOLVA_MODEL_DOCUMENT_LOCK_H_

#include <mutex>
#include <string>

namespace tolva::model {

// Locks the mutex that guards changes of the document at `document_path`,
// waiting while another thread holds it. The path is compared as text, so
// every caller must name a document by the same path (the model's
// TagsJsonPath and TagGroupsJsonPath do). A mutex, once made for a path,
// lives until the process ends: the number of documents is small.
[[nodiscard]] std::unique_lock<std::mutex> LockDocument(const std::string& document_path);

}  // namespace tolva::model

#endif  // TOLVA_MODEL_DOCUMENT_LOCK_H_
