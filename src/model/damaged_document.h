// Keeping a damaged document: a workspace document that exists but could not
// be read or decoded is renamed next to itself before a change writes a new
// one in its place, so that nothing the user had is lost without a trace.
#ifndef TOLVA_MODEL_DAMAGED_DOCUMENT_H_
#define TOLVA_MODEL_DAMAGED_DOCUMENT_H_

#include <string>

#include "helper/error.h"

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

}  // namespace tolva::model

#endif  // TOLVA_MODEL_DAMAGED_DOCUMENT_H_
