// Importing an uploaded picture: the image directory is built whole in a
// staging directory and renamed into place, then the cache is told.
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <tuple>

#include "helper/console.h"
#include "helper/env.h"
#include "helper/file_name.h"
#include "helper/file_util.h"
#include "helper/path.h"
#include "helper/uuid.h"
#include "imaging/thumbnail.h"
#include "model/image.h"
#include "model/image_cache.h"
#include "model/image_lock.h"
#include "model/import_staging.h"

namespace tolva::model {
namespace {

constexpr mode_t kImportDirMode = 0777;
constexpr mode_t kPictureFileMode = 0666;

// Writes `bytes` to a new file at `path` (an existing one is emptied).
Status WriteWholeFile(const std::string& path, std::string_view bytes) {
  Result<std::unique_ptr<helper::WritableFile>> file =
      helper::CurrentEnv().NewWritableFile(path, kPictureFileMode);
  if (!file) return std::unexpected(file.error());
  if (Status appended = (*file)->Append(bytes); !appended) return appended;
  return (*file)->Close();
}

// A picture or thumbnail name that would not name a file of its own in the
// image directory: "." and ".." (from client names such as "" or "."), or
// the document's own name, which the final save would write over.
bool UsableFileName(const std::string& name) {
  return name != "." && name != ".." && name != kDocumentName;
}

// Creates the workspace's images directory when it is missing and the
// staging directory in it; tells whether the images directory was made.
// Under the workspace's image lock, so that a failed import removing the
// images directory it made never races another import's staging directory.
Result<bool> MakeStagingDir(const std::string& workspace_id, const std::string& images_dir,
                            const std::string& staging_dir) {
  std::unique_lock lock = LockImages(workspace_id);
  bool made_images_dir = false;
  if (!helper::DirExists(images_dir)) {
    if (Status made = helper::MakeDir(images_dir, kImportDirMode); !made) {
      return std::unexpected(made.error());
    }
    made_images_dir = true;
  }
  if (Status made = helper::CurrentEnv().CreateDir(staging_dir, kImportDirMode); !made) {
    if (made_images_dir) static_cast<void>(helper::CurrentEnv().RemoveFile(images_dir));
    return std::unexpected(made.error());
  }
  return made_images_dir;
}

// Removes what a failed import made: its staging directory, and the images
// directory when the import made it and nothing else is in it now (an empty
// images directory would list as [] where there was null).
void AbandonImport(const std::string& workspace_id, const std::string& images_dir,
                   const std::string& staging_dir, bool made_images_dir) {
  if (Status removed = helper::CurrentEnv().RemoveTree(staging_dir);
      !removed && !removed.error().IsNotFound()) {
    helper::WriteDiagnostic("could not remove a failed import: " + removed.error().message());
  }
  if (!made_images_dir) return;
  std::unique_lock lock = LockImages(workspace_id);
  // Fails harmlessly when another import has put its staging directory there.
  static_cast<void>(helper::CurrentEnv().RemoveFile(images_dir));
}

// The upload's bytes, stored as `picture_path`: written from memory, or the
// spilled file moved there (read first: the decoder needs the bytes in
// memory anyway, and when the move crosses file systems they are written
// from there). `held` keeps the bytes read from a file.
Result<std::string_view> StorePicture(const PictureUpload& upload,
                                      const std::string& picture_path, std::string& held) {
  helper::Env& env = helper::CurrentEnv();
  if (upload.in_memory()) {
    if (Status written = WriteWholeFile(picture_path, upload.bytes()); !written) {
      return std::unexpected(written.error());
    }
    return upload.bytes();
  }
  Status read = env.ReadFileInto(upload.file_path(), std::numeric_limits<size_t>::max(), held);
  if (read && env.RenameFile(upload.file_path(), picture_path)) return std::string_view(held);
  // Not moved: the import owns the file all the same, so it goes.
  static_cast<void>(env.RemoveFile(upload.file_path()));
  if (!read) return std::unexpected(read.error());
  if (Status written = WriteWholeFile(picture_path, held); !written) {
    return std::unexpected(written.error());
  }
  return std::string_view(held);
}

// Removes an upload's file when the import ends before it stored it.
void DiscardUpload(const PictureUpload& upload) {
  if (!upload.in_memory()) static_cast<void>(helper::CurrentEnv().RemoveFile(upload.file_path()));
}

}  // namespace

Status Image::CreateImageAndSave(std::string_view client_file_name, const PictureUpload& upload) {
  Result<std::string> new_id = helper::NewUuidV4OrError();
  if (!new_id) {
    DiscardUpload(upload);
    return std::unexpected(new_id.error());
  }
  id = std::move(*new_id);
  std::tie(file_name, ext) = helper::SplitFileNameAndExt(client_file_name);
  const std::string picture_name = ImageFileName("");
  const std::string thumbnail_name = ImageFileName("thumb");
  if (!UsableFileName(picture_name)) {
    DiscardUpload(upload);
    return std::unexpected(
        Error::InvalidArgument("the file name " + std::string(client_file_name) +
                               " names no picture file of its own"));
  }

  const std::string images_dir = ImagesDirPath();
  const LiveStagingDir staging(helper::JoinPath(images_dir, id + std::string(kStagingDirSuffix)));
  Result<bool> made_images_dir = MakeStagingDir(workspace->id, images_dir, staging.path());
  if (!made_images_dir) {
    DiscardUpload(upload);
    return std::unexpected(made_images_dir.error());
  }

  Status built = [&]() -> Status {
    std::string held;
    Result<std::string_view> bytes =
        StorePicture(upload, helper::JoinPath(staging.path(), picture_name), held);
    if (!bytes) return std::unexpected(bytes.error());
    // Decoding and scaling hold no lock: concurrent imports use every core.
    Result<imaging::ImportedPicture> picture = imaging::ImportPicture(std::span(
        reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
    if (!picture) return std::unexpected(picture.error());
    width = picture->width;
    height = picture->height;
    if (Status written = WriteWholeFile(helper::JoinPath(staging.path(), thumbnail_name),
                                        picture->thumbnail_jpeg);
        !written) {
      return written;
    }
    if (Status written = WriteFirstDocumentIn(staging.path()); !written) return written;
    // The last step on disk: the image directory appears whole or not at all.
    if (Status renamed = helper::CurrentEnv().RenameFile(staging.path(), ImageDirPath());
        !renamed) {
      return renamed;
    }
    // The rename lasts once the images directory is flushed; a failure here
    // leaves an image that exists, so it is not reported as a failed import.
    if (Status synced = helper::CurrentEnv().SyncDir(images_dir); !synced) {
      helper::WriteDiagnostic("import of " + id + ": " + synced.error().message());
    }
    return OkStatus();
  }();
  if (!built) {
    AbandonImport(workspace->id, images_dir, staging.path(), *made_images_dir);
    return built;
  }
  ImageCacheLock lock(workspace->id);
  createImageCache(*this);
  return OkStatus();
}

}  // namespace tolva::model
