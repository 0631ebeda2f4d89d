#include "model/image.h"

#include <algorithm>
#include <cerrno>

#include "helper/optional_list.h"
#include "helper/path.h"
#include "model/import_staging.h"
#include "model/json_accessor.h"
#include "model/tag.h"

namespace tolva::model {

std::string Image::ImagesDirPath() const { return ImagesDirOf(workspace->path); }

std::string Image::ImageDirName() const { return id + std::string(kImageDirSuffix); }

namespace {

// `dir` joined with `name`, a name that holds no separator and is no dot
// element: the join needs no cleaning when `dir` is clean, and plain
// concatenation costs a fraction of it (a cache rebuild joins two paths per
// image).
std::string JoinCleanName(std::string dir, std::string_view name) {
  dir += '/';
  dir += name;
  return dir;
}

}  // namespace

std::string Image::ImageDirPath() const {
  // The directory name ends in ".image" and holds a separator only when the
  // id does, which no id that reaches the disk does.
  return JoinCleanName(ImagesDirPath(), ImageDirName());
}

std::string Image::ImageJsonPath() const { return JoinCleanName(ImageDirPath(), kDocumentName); }

std::string Image::ImagePath(std::string_view option) const {
  return helper::JoinPath(ImageDirPath(), ImageFileName(option));
}

std::string Image::ImageFileName(std::string_view option) const {
  std::string name = file_name;
  if (!option.empty()) {
    name += '_';
    name += option;
  }
  name += '.';
  name += option == "thumb" ? std::string_view("jpg") : std::string_view(ext);
  return name;
}

Status Image::Load() {
  Result<std::string> bytes = FileSystem().ReadJson(ImageJsonPath());
  if (!bytes) return std::unexpected(bytes.error());
  return json::DecodeJson(*bytes, *this);
}

Status Image::AddTag(std::string_view tag_id) {
  Tags workspace_tags = NewTags(*workspace);
  // A missing or unusable tag list is a workspace without tags.
  static_cast<void>(workspace_tags.Load());
  if (!workspace_tags.IsValidTag(tag_id)) {
    return std::unexpected(
        Error::InvalidArgument(std::string(kInvalidTagId)).WithKind(kNoSuchTagToAttach));
  }
  std::vector<TagId> kept;
  if (tags) {
    for (const TagId& carried : *tags) {
      if (carried == tag_id) {
        return std::unexpected(
            Error::AlreadyExists(std::string(kTagAlreadyAttached)).WithKind(kTagCarriedAlready));
      }
      if (!IsSystemTag(carried)) kept.push_back(carried);
    }
  }
  kept.emplace_back(tag_id);
  tags = std::move(kept);
  return OkStatus();
}

void Image::RemoveTag(std::string_view tag_id) {
  helper::RemoveAllLeavingAbsentWhenEmpty(tags,
                                          [&](const TagId& carried) { return carried == tag_id; });
}

bool Image::HasTag(std::string_view tag_id) const {
  return tags && std::find(tags->begin(), tags->end(), tag_id) != tags->end();
}

Image NewImage(WorkspaceHandle workspace) {
  Image image;
  image.workspace = std::move(workspace);
  return image;
}

Result<Image> FindImageById(WorkspaceHandle workspace, std::string_view image_id) {
  Image image = NewImage(std::move(workspace));
  image.id = image_id;
  if (image_id.find_first_of("/\\") != std::string_view::npos) {
    return std::unexpected(Error::FromErrno("image " + std::string(image_id), ENOENT));
  }
  if (Status loaded = image.Load(); !loaded) return std::unexpected(loaded.error());
  return image;
}

bool NewerThan(const helper::Timestamp& a, const helper::Timestamp& b) { return b.Before(a); }

void sortImageList(std::vector<Image*>& image_list) {
  std::sort(image_list.begin(), image_list.end(),
            [](const Image* a, const Image* b) { return NewerThan(a->created_at, b->created_at); });
}

void sortImageListByGroupSort(std::vector<Image*>& image_list) {
  std::sort(image_list.begin(), image_list.end(),
            [](const Image* a, const Image* b) { return a->sort_of_group < b->sort_of_group; });
}

}  // namespace tolva::model
