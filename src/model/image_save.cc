// Saving an image record: the document first, then the image cache.
#include "helper/env.h"
#include "helper/path.h"
#include "model/image.h"
#include "model/image_cache.h"
#include "model/image_lock.h"
#include "model/json_accessor.h"

namespace tolva::model {
namespace {

// 0002-01-01T00:00:00Z: a creation time before it was never set.
constexpr int64_t kStartOfYear2UnixSeconds = -62104060800;

void StampFirstSave(Image& image) {
  if (image.created_at.unix_seconds < kStartOfYear2UnixSeconds) {
    image.created_at = helper::CurrentEnv().Now();
  }
}

}  // namespace

Result<SavedImage> Image::WriteDocument() {
  if (id.find_first_of("/\\") != std::string::npos) {
    return std::unexpected(Error::InvalidArgument("image id " + id + ": not a directory name"));
  }
  const std::string path = ImageJsonPath();
  SavedImage saved;
  // Presence decides, not readability: a document that exists but cannot be
  // read back fails the save rather than passing for a first one.
  Result<helper::FileInfo> present = helper::CurrentEnv().Stat(path);
  if (present) {
    Result<Image> previous = FindImageById(workspace, id);
    if (!previous) return std::unexpected(previous.error());
    saved.previous = std::move(*previous);
  } else if (present.error().IsNotFound()) {
    saved.first_save = true;
    StampFirstSave(*this);
  } else {
    return std::unexpected(present.error());
  }
  if (Status written = FileSystem().SaveJson(path, *this); !written) {
    return std::unexpected(written.error());
  }
  return saved;
}

Status Image::Save() {
  Result<SavedImage> saved = WriteDocument();
  if (!saved) return std::unexpected(saved.error());
  ImageCacheLock lock(workspace->id);
  TellImageCache(*this, *saved);
  return OkStatus();
}

Status Image::WriteFirstDocumentIn(const std::string& dir) {
  StampFirstSave(*this);
  return FileSystem().SaveJson(helper::JoinPath(dir, kDocumentName), *this);
}

}  // namespace tolva::model
