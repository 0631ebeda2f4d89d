// Keeping a damaged document: a workspace document that was read but could
// not be decoded is renamed next to itself before a change writes a new one
// in its place, so that nothing the user had is lost without a trace.
//
// A document that could not be read at all (a permission problem, an I/O
// error, too many open files) is not damaged: what it holds is unknown, so a
// change of it fails and the file stays as it is.
#ifndef TOLVA_MODEL_DAMAGED_DOCUMENT_H_
#define TOLVA_MODEL_DAMAGED_DOCUMENT_H_

#include <string>

#include "helper/error.h"
#include "json/record.h"
#include "model/json_accessor.h"

namespace tolva::model {

// Renames the document at `document_path` to
// "<document_path>.damaged-<YYYYMMDDTHHMMSS>" in local time (the Env's clock),
// adding "-1", "-2", ... when that name is taken. Returns the new path, or ""
// when the document has gone meanwhile; fails with the host's failure, the
// document left where it was.
// REQUIRES: the caller holds the document's lock (model/document_lock.h).
[[nodiscard]] Result<std::string> KeepDamagedDocumentAside(const std::string& document_path);

// Loads the document at `path` into `record`, setting `damaged` when the
// file was read but did not decode (what did decode is kept). Gives the read
// or decoding failure.
template <json::JsonRecord T>
[[nodiscard]] Status LoadNotingDamage(const std::string& path, T& record, bool& damaged) {
  damaged = false;
  Result<std::string> bytes = FileSystem().ReadJson(path);
  if (!bytes) return std::unexpected(bytes.error());
  Status decoded = json::DecodeJson(*bytes, record);
  damaged = !decoded;
  return decoded;
}

// Whether a change may start from what a load gave (`loaded`, `damaged` as
// LoadNotingDamage left them): a whole, a missing and a damaged document
// may; one that could not be read may not, and its read failure is given.
[[nodiscard]] inline Status UsableForChange(const Status& loaded, bool damaged) {
  if (loaded || damaged || loaded.error().IsNotFound()) return OkStatus();
  return loaded;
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
