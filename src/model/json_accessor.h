// The one way documents are read from and written to disk.
//
// FileSystem reads a document's bytes and writes a record in the document
// layout (json/record.h, indented). Every single read and every single
// replacement of a document holds `fs_mutex`, process-wide, so at most one
// document is read or replaced at a time; a load-change-save sequence is not
// covered and needs its own lock. Writes replace the file atomically: the new
// content is written to a temporary file and flushed to the disk before
// `fs_mutex` is taken, and only the rename that puts it in place is done
// under it, so that readers (the token check of every authenticated request
// among them) never wait for another document's disk flush. Thread-safe.
#ifndef TOLVA_MODEL_JSON_ACCESSOR_H_
#define TOLVA_MODEL_JSON_ACCESSOR_H_

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <string>

#include "helper/error.h"
#include "helper/fair_mutex.h"
#include "json/record.h"

namespace tolva::model {

// Guards every document read and every document replacement (the rename of
// SaveJson). Lock order: taken after registry_mutex,
// generate_access_token_mutex and any per-document lock; nothing else is
// taken while it is held. Handed over in arrival order, so that a thread
// reading many documents in a row (a cache rebuild) never keeps a request's
// single read waiting for more than one document.
extern helper::FairMutex fs_mutex;

// Documents larger than this are refused when read, rather than exhausting
// memory on a damaged or foreign file.
inline constexpr size_t kMaxDocumentSize = 256 * 1024 * 1024;

struct SaveOptions {
  // Permission bits of the one directory level SaveJson may create.
  mode_t dir_mode = 0777;
  // The file is readable and writable by its owner only (0600), whatever it
  // was before; otherwise a new file gets 0666 (less the umask) and a
  // replaced one keeps its bits.
  bool owner_only = false;
};

class FileSystem {
 public:
  // Returns the whole content of the file at `path`, uninterpreted, or the
  // host's failure (kNotFound when it does not exist).
  [[nodiscard]] Result<std::string> ReadJson(const std::string& path) const;

  // ReadJson into `content`, whose capacity is reused (for a caller reading
  // many documents in a row).
  [[nodiscard]] Status ReadJsonInto(const std::string& path, std::string& content) const;

  // Writes `record` to `path` in the document layout, creating the directory
  // that holds it (one level) if it is missing. On failure the old document,
  // if any, is left as it was.
  template <json::JsonRecord T>
  [[nodiscard]] Status SaveJson(const std::string& path, const T& record,
                                const SaveOptions& options = {}) const {
    Result<std::string> text = json::EncodeJson(record, json::JsonWriter::Layout::kIndented);
    if (!text) return std::unexpected(text.error());
    return WriteDocument(path, *text, options);
  }

 private:
  static Status WriteDocument(const std::string& path, const std::string& text,
                              const SaveOptions& options);
};

}  // namespace tolva::model

#endif  // TOLVA_MODEL_JSON_ACCESSOR_H_
