// The image cache: per workspace, every image record in memory with the
// indexes that listing and searching read, built from the images tree on
// first use and brought in step with every save of a record.
//
// The registry `g_image_cache` maps a workspace id to its cache; it has a
// guard of its own, and hands caches out shared, so that a cache dropped from
// it (ResetImageCache) lives on while a request still uses it. The records
// are shared, not copied: every list of a cache holds the cache's own
// records, and a caller that changes one in place changes what the cache sees
// at once. A cache has no lock of its own: every function here that takes a
// workspace, and every use of a cache or a cached record, REQUIRES that
// workspace's image cache serialisation (ImageCacheLock, model/image_lock.h).
#ifndef TOLVA_MODEL_IMAGE_CACHE_H_
#define TOLVA_MODEL_IMAGE_CACHE_H_

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "helper/error.h"
#include "model/image.h"
#include "model/time_ordered_list.h"
#include "model/workspace.h"

namespace tolva::model {

// The cache of one workspace.
//
// Its lists: every record newest first (`SortedImages`); the records the
// unfiltered listing shows, newest first (`GroupedSortedImages`: each record
// outside a group and each group's thumbnail, exactly, after every save);
// records by id; each group's records in the order they were entered (a
// group that lost its members keeps an empty list); each tag's records
// newest first (a tag that no record carries has no list).
class imageCache {
 public:
  explicit imageCache(WorkspaceHandle workspace) : workspace_(std::move(workspace)) {}
  imageCache(const imageCache&) = delete;
  imageCache& operator=(const imageCache&) = delete;

  // The workspace the cache was built for; every cached record refers to it.
  const WorkspaceHandle& workspace() const { return workspace_; }

  // Building: enters a record read from disk, replacing one with the same
  // id; resetSortedImages then makes every list in one go.
  void EnterLoaded(Image record);
  // Makes room for this many records before a build.
  void Reserve(size_t count) {
    slots_.reserve(count);
    by_id_.reserve(count);
  }
  void resetSortedImages();

  // Enters a record whose document was just written for the first time
  // (a copy; an entry with the same id takes its values instead).
  void EnterFirstSave(const Image& image);
  // Brings the cache in step with the update of a record: `next` was just
  // written, `previous` is the copy that was on disk before. A record the
  // cache does not hold is entered whole.
  void ApplyUpdate(const Image& next, const Image& previous);

  size_t size() const { return slots_.size(); }
  // The cached record with this id, or nullptr.
  Image* Find(std::string_view image_id) const;
  std::shared_ptr<Image> FindShared(std::string_view image_id) const;
  // The record of a key of one of the lists.
  Image* ImageAt(const ImageOrderKey& key) const { return slots_[key.slot].image.get(); }
  // The same, shared.
  const std::shared_ptr<Image>& SharedImageAt(const ImageOrderKey& key) const {
    return slots_[key.slot].image;
  }

  const TimeOrderedList& SortedImages() const { return sorted_; }
  const TimeOrderedList& GroupedSortedImages() const { return listed_; }
  // The tag's list, or nullptr when no record carries the tag.
  const TimeOrderedList* TagImages(std::string_view tag_id) const;
  // The group's list, or nullptr when the group was never entered.
  std::vector<Image*>* GroupImages(std::string_view group_id);

  // True when the record with this id is in the unfiltered listing.
  bool IsListed(std::string_view image_id) const;

 private:
  struct Slot {
    std::shared_ptr<Image> image;
    // The key under which the record stands in every list.
    ImageOrderKey key;
    // Whether the record stands in `listed_`.
    bool listed = false;
  };

  // Tag lists at least this long (and a 32nd of the cache) keep a bit per
  // slot (TimeOrderedList::IndexSlots).
  static constexpr size_t kMinIndexedTagList = 1024;

  // The slot of the record with this id, or nullptr.
  const Slot* SlotOf(std::string_view image_id) const;

  static bool BelongsToListing(const Image& image) {
    return image.group_id.empty() || image.is_group_thumb_nail;
  }
  ImageOrderKey KeyFor(const Image& image, uint32_t slot) const;
  // A new slot holding `image`, given this cache's workspace.
  uint32_t NewSlot(Image image);
  void AddToGroup(const std::string& group_id, Image* image);
  void RemoveFromGroup(const std::string& group_id, const Image* image);
  void AddToTag(const TagId& tag_id, const ImageOrderKey& key);
  void RemoveFromTag(const TagId& tag_id, const ImageOrderKey& key);
  // Puts the slot into or out of the listing, as its record now says.
  void RelistSlot(Slot& slot);
  // Indexes a slot that is in no list yet, as its record says.
  void IndexNewSlot(uint32_t slot_index);
  // Gives the slot's record the members of `values` (its id is the same)
  // and this cache's workspace.
  void AssignRecord(Slot& slot, const Image& values);

  WorkspaceHandle workspace_;
  std::vector<Slot> slots_;
  // Keys are views of the records' ids, which never change while cached.
  std::unordered_map<std::string_view, uint32_t> by_id_;
  TimeOrderedList sorted_;
  TimeOrderedList listed_;
  // Looked up by string_view without making a string.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  template <typename V>
  using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
  // Keys are the interned texts of TagId, which live as long as the process.
  std::unordered_map<std::string_view, TimeOrderedList> by_tag_;
  TextMap<std::vector<Image*>> by_group_;
};

using ImageCachePtr = std::shared_ptr<imageCache>;

// A list handed out by a getter. `absent`: the list does not exist (null in
// an answer). Otherwise `keys` is the cache's own list, or nullptr for the
// empty list of a workspace that has no images directory.
struct CachedList {
  ImageCachePtr cache;
  const TimeOrderedList* keys = nullptr;
  bool absent = false;
};

// A group's list as getImageCacheByGroupId hands it out: the cache's own
// vector (sortable in place), nullptr with `absent` for a group never
// entered, nullptr without it for a workspace without images directory.
struct CachedGroup {
  ImageCachePtr cache;
  std::vector<Image*>* images = nullptr;
  bool absent = false;
};

// The workspace's cache, built first when the registry has none (or has one
// built for another directory of the same workspace id); nullptr when the
// workspace has no images directory. Fails with the rebuild's failure.
[[nodiscard]] Result<ImageCachePtr> acquireImageCache(const Workspace& workspace);

// The getters: the unfiltered listing, a tag's list, a group's list.
[[nodiscard]] Result<CachedList> getAllImageCache(const Workspace& workspace);
[[nodiscard]] Result<CachedList> getImageCacheByTagId(const Workspace& workspace,
                                                      std::string_view tag_id);
[[nodiscard]] Result<CachedGroup> getImageCacheByGroupId(const Workspace& workspace,
                                                         std::string_view group_id);

// Builds the workspace's cache from its images tree and registers it. A
// workspace without images directory loses its cache (destroyImageCache).
// An entry whose imageinfo.json is missing or does not decode is skipped
// with a diagnostic line; any other read failure fails the rebuild and
// leaves the registry as it was.
[[nodiscard]] Status refleshImageCache(const Workspace& workspace);

// Enters a record saved for the first time / brings the cache in step with an
// update. Report nothing: a cache that can't be brought up to date is
// dropped and rebuilt on its next use.
void createImageCache(const Image& image);
void updateImageCache(const Image& next_image, const Image& prev_image);

// createImageCache or updateImageCache, as the save was.
void TellImageCache(const Image& image, const SavedImage& saved);

// Drops the workspace's cache and writes "[LOG] delete image cache
// workspace.Id=<id>\n", also when there was none.
void destroyImageCache(const Workspace& workspace);

// True when the registry has a cache for the workspace's id.
bool isImageCacheExist(const Workspace& workspace);

// True when the record with the image's id is in the workspace's unfiltered
// listing.
bool isExistCacheInGroupedSortedImages(const Image& image);

// The registry's cache for this workspace, a new empty one registered when
// there is none.
ImageCachePtr getImageCache(const WorkspaceHandle& workspace);

// Empties the registry: every cache is rebuilt on its next use. Needs no
// workspace's serialisation.
void ResetImageCache();

}  // namespace tolva::model

#endif  // TOLVA_MODEL_IMAGE_CACHE_H_
