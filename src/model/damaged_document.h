// Keeping a damaged document: a workspace document that exists but could not
// be read or decoded is renamed next to itself before a change writes a new
// one in its place, so that nothing the user had is lost without a trace.
#ifndef TOLVA_MODEL_DAMAGED_DOCUMENT_H_
#define TOLVA_MODEL_DAMAGED_DOCUMENT_H_

#include <string>

#include "helper/error.h"
#include "json/record.h"
#include "model/json_accessor.h"

namespace tolva::model {

// True when a failed load of a document means that the file is there but
// cannot be used (any failure but a missing file).
bool IsDamagedDocumentFailure(const Error& load_failure);

// Renames the document at `document_path` to
// "<document_path>.damaged-<YYYYMMDDTHHMMSS>" in local time (the Env's clock),
// adding "-1", "-2", ... when that name is taken. Returns the new path, or ""
// when the document has gone meanwhile; fails with the host's failure, the
// document left where it was.
// REQUIRES: the caller holds the document's lock (model/document_lock.h).
[[nodiscard]] Result<std::string> KeepDamagedDocumentAside(const std::string& document_path);

// Loads the document at `path` into `record`, setting `damaged` when the
// file exists but could not be read or decoded (what did decode is kept).
// Gives the read or decoding failure.
template <json::JsonRecord T>
[[nodiscard]] Status LoadNotingDamage(const std::string& path, T& record, bool& damaged) {
  damaged = false;
  Result<std::string> bytes = FileSystem().ReadJson(path);
  if (!bytes) {
    damaged = IsDamagedDocumentFailure(bytes.error());
    return std::unexpected(bytes.error());
  }
  Status decoded = json::DecodeJson(*bytes, record);
  damaged = !decoded;
  return decoded;
}

// Saves `record` to `path`, first keeping a damaged document aside.
// REQUIRES: the caller holds the document's lock (model/document_lock.h).
template <json::JsonRecord T>
[[nodiscard]] Status SaveKeepingDamage(const std::string& path, const T& record, bool& damaged) {
  if (damaged) {
    Result<std::string> kept = KeepDamagedDocumentAside(path);
    if (!kept) return std::unexpected(kept.error());
    damaged = false;
  }
  return FileSystem().SaveJson(path, record);
}

}  // namespace tolva::model

#endif  // TOLVA_MODEL_DAMAGED_DOCUMENT_H_
