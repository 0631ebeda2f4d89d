// Image: the record of one picture of a workspace, kept as imageinfo.json in
// the picture's own directory under the workspace's images directory:
//
//   <workspace>/images/<id>.image/imageinfo.json   the record
//   <workspace>/images/<id>.image/<name>.<ext>     the upload, unchanged
//   <workspace>/images/<id>.image/<name>_thumb.jpg the thumbnail
//
// A record is made for one request by NewImage or FindImageById, or it is
// held by the workspace's image cache (model/image_cache.h), which shares it
// with its callers. A record of a request belongs to that request's thread; a
// cached record is used only under the image-cache serialisation.
#ifndef TOLVA_MODEL_IMAGE_H_
#define TOLVA_MODEL_IMAGE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "helper/error.h"
#include "helper/timestamp.h"
#include "json/record.h"
#include "model/picture_upload.h"
#include "model/tag_id.h"
#include "model/workspace.h"

namespace tolva::model {

// The failure texts of AddTag, and their kinds.
inline constexpr std::string_view kInvalidTagId = "invalid tag_id";
inline constexpr std::string_view kTagAlreadyAttached = "このタグは既に登録されています";
inline constexpr ErrorKind kNoSuchTagToAttach{"the tag to attach does not exist"};
inline constexpr ErrorKind kTagCarriedAlready{"the image carries the tag already"};

// The name of a picture's directory ends with this.
inline constexpr std::string_view kImageDirSuffix = ".image";

// A workspace as the image records of one request, or of one cache, share it.
using WorkspaceHandle = std::shared_ptr<const Workspace>;

struct SavedImage;

struct Image {
  // A version-4 UUID, made once at import; it names the image's directory.
  std::string id;
  // The uploaded file's name without directory and extension.
  std::string file_name;
  // The uploaded file's extension without its dot, letter case kept.
  std::string ext;
  // The picture's size in pixels after its EXIF orientation was applied.
  int64_t width = 0;
  int64_t height = 0;
  std::string memo;
  std::string author;
  // The moment of the first save, in the local time zone.
  helper::Timestamp created_at;
  // The attached tag ids in the order they were attached; absent when none.
  std::optional<std::vector<TagId>> tags;
  // The image group the image belongs to; "" for none.
  std::string group_id;
  // The position within the group, from 1; 0 outside any group.
  int64_t sort_of_group = 0;
  // The image that represents its group in the unfiltered listing.
  bool is_group_thumb_nail = false;
  // The workspace the image belongs to; not stored.
  WorkspaceHandle workspace;

  static constexpr auto JsonFields() {
    return std::tuple(
        json::Field("Id", "image_id", &Image::id),
        json::Field("FileName", "file_name", &Image::file_name),
        json::Field("Ext", "ext", &Image::ext), json::Field("Width", "width", &Image::width),
        json::Field("Height", "height", &Image::height), json::Field("Memo", "memo", &Image::memo),
        json::Field("Author", "author", &Image::author),
        json::Field("CreatedAt", "created_at", &Image::created_at),
        json::Field("Tags", "tags", &Image::tags),
        json::Field("GroupId", "group_id", &Image::group_id),
        json::Field("SortOfGroup", "sort_of_group", &Image::sort_of_group),
        json::Field("IsGroupThumbNail", "is_group_thumb_nail", &Image::is_group_thumb_nail));
  }

  // The workspace directory joined with "images".
  std::string ImagesDirPath() const;
  // The id followed by ".image".
  std::string ImageDirName() const;
  // The images directory joined with ImageDirName().
  std::string ImageDirPath() const;
  // The image's directory joined with "imageinfo.json".
  std::string ImageJsonPath() const;
  // The picture file ("" ) or a variant of it ("thumb": the thumbnail):
  // FileName, "_" + option unless the option is empty, ".", and "jpg" for
  // "thumb" or Ext otherwise, in the image's directory.
  std::string ImagePath(std::string_view option) const;
  // The last element of ImagePath(option).
  std::string ImageFileName(std::string_view option) const;

  // Reads imageinfo.json into this record: present keys replace members.
  // Fails with the read failure (kNotFound for a missing document) or the
  // decoding failure.
  [[nodiscard]] Status Load();

  // Attaches a tag in memory: fails with kInvalidTagId (kind
  // kNoSuchTagToAttach) unless it is a system tag or one of the workspace's
  // tags, and with kTagAlreadyAttached (kind kTagCarriedAlready) when the
  // image carries it; either way the record is unchanged. Otherwise drops any
  // system tag, unless the tag is one, and appends the tag. Does not save.
  [[nodiscard]] Status AddTag(std::string_view tag_id);

  // Detaches every entry of the tag, order kept; the list becomes absent
  // when none remains. Never adds the system tag. Does not save.
  void RemoveTag(std::string_view tag_id);

  // True when the image carries this tag id (exact bytes).
  bool HasTag(std::string_view tag_id) const;

  // Called on a group's current thumbnail: gives `next_thumb_image` the
  // tags of both, each once: its own first, in their order, then those of
  // this record it lacks. Absent when neither carries a tag. This record is
  // unchanged. Does not save.
  void HandOverTagsGroupThumbTo(Image& next_thumb_image) const;

  // Imports an uploaded picture as a new image of the workspace: a new id,
  // the names from `client_file_name`, the upload stored unchanged, the
  // picture decoded (by content) for its upright size and a thumbnail 300
  // pixels high, then a first save. The image directory is built as a
  // staging directory and renamed into place last (model/import_staging.h):
  // on failure nothing of it remains, and the failure is returned. Decoding
  // runs outside every lock. REQUIRES: a record made by NewImage; the caller
  // holds no image lock.
  [[nodiscard]] Status CreateImageAndSave(std::string_view client_file_name,
                                          const PictureUpload& upload);

  // Writes the document and brings the workspace's image cache up to date
  // (WriteDocument, then TellImageCache under the cache serialisation).
  // REQUIRES: the caller holds the workspace's image lock (LockImages,
  // model/image_lock.h) and not the cache serialisation.
  [[nodiscard]] Status Save();

  // The disk half of Save. The save is an update when the document exists:
  // the previous copy is read back (a document that exists but cannot be
  // read or decoded fails the save, nothing written). A first save stamps
  // `created_at` with the local time when it lies before the year 2. Then
  // the document is written (the image directory is created when missing).
  // Gives what the cache must be told.
  // REQUIRES: as Save.
  [[nodiscard]] Result<SavedImage> WriteDocument();

  // The document as a first save writes it into `dir` (a staging directory
  // that is renamed into place afterwards): stamps `created_at` as a first
  // save does and writes `dir`/imageinfo.json.
  [[nodiscard]] Status WriteFirstDocumentIn(const std::string& dir);
};

// What a save wrote, for the image cache: a first save, or an update with the
// record as it was on disk before.
struct SavedImage {
  bool first_save = false;
  // The copy read from disk before an update; unset for a first save.
  std::optional<Image> previous;
};

// The name of an image's document in its directory.
inline constexpr std::string_view kDocumentName = "imageinfo.json";

// A record of the workspace with every stored member empty, zero, false or
// absent.
Image NewImage(WorkspaceHandle workspace);

// The record of the image with this id, loaded from its document. An id
// holding a slash or a backslash names no image: it fails as a missing
// document does, without touching the file system.
[[nodiscard]] Result<Image> FindImageById(WorkspaceHandle workspace, std::string_view image_id);

// Sorts newest first by the instant of `created_at` (offsets do not count);
// equal instants in any order.
void sortImageList(std::vector<Image*>& image_list);

// Sorts by ascending `sort_of_group`; equal positions in any order.
void sortImageListByGroupSort(std::vector<Image*>& image_list);

// True when `a` is newer than `b`: the order of sortImageList.
bool NewerThan(const helper::Timestamp& a, const helper::Timestamp& b);

}  // namespace tolva::model

#endif  // TOLVA_MODEL_IMAGE_H_
