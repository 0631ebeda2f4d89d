#include "model/image_cache.h"

#include <algorithm>
#include <cassert>
#include <mutex>
#include <utility>

#include "helper/allocator_tuning.h"
#include "helper/console.h"
#include "helper/env.h"
#include "json/record.h"
#include "model/document_prefetch.h"
#include "model/image_lock.h"
#include "model/import_staging.h"

namespace tolva::model {

namespace {

// The registry: workspace id to that workspace's cache.
using ImageCacheRegistry = std::map<std::string, ImageCachePtr, std::less<>>;

// Guards g_image_cache; held only to look up, put or drop an entry.
std::mutex image_registry_guard;
ImageCacheRegistry g_image_cache;

ImageCachePtr RegisteredCache(std::string_view workspace_id) {
  std::lock_guard guard(image_registry_guard);
  const auto found = g_image_cache.find(workspace_id);
  return found == g_image_cache.end() ? nullptr : found->second;
}

void RegisterCache(const std::string& workspace_id, ImageCachePtr cache) {
  std::lock_guard guard(image_registry_guard);
  g_image_cache[workspace_id] = std::move(cache);
}

}  // namespace

// --- imageCache -----------------------------------------------------------

ImageOrderKey imageCache::KeyFor(const Image& image, uint32_t slot) const {
  return {image.created_at.unix_seconds, image.created_at.nanos, slot};
}

uint32_t imageCache::NewSlot(Image image) {
  const auto slot_index = static_cast<uint32_t>(slots_.size());
  auto record = std::make_shared<Image>(std::move(image));
  record->workspace = workspace_;
  slots_.push_back({std::move(record), {}, false});
  Slot& slot = slots_.back();
  slot.key = KeyFor(*slot.image, slot_index);
  by_id_[slot.image->id] = slot_index;
  return slot_index;
}

void imageCache::AddToGroup(const std::string& group_id, Image* image) {
  std::vector<Image*>& members = by_group_[group_id];
  if (std::find(members.begin(), members.end(), image) == members.end()) {
    members.push_back(image);
  }
}

void imageCache::RemoveFromGroup(const std::string& group_id, const Image* image) {
  const auto found = by_group_.find(group_id);
  if (found == by_group_.end()) return;
  // An emptied list keeps its key.
  std::erase(found->second, image);
}

void imageCache::AddToTag(const TagId& tag_id, const ImageOrderKey& key) {
  by_tag_[tag_id].Insert(key);
}

void imageCache::RemoveFromTag(const TagId& tag_id, const ImageOrderKey& key) {
  const auto found = by_tag_.find(tag_id);
  if (found == by_tag_.end()) return;
  found->second.Erase(key);
  // A tag that no record carries has no list.
  if (found->second.empty()) by_tag_.erase(found);
}

void imageCache::RelistSlot(Slot& slot) {
  const bool belongs = BelongsToListing(*slot.image);
  if (belongs == slot.listed) return;
  if (belongs) {
    listed_.Insert(slot.key);
  } else {
    listed_.Erase(slot.key);
  }
  slot.listed = belongs;
}

void imageCache::IndexNewSlot(uint32_t slot_index) {
  Slot& slot = slots_[slot_index];
  Image& image = *slot.image;
  sorted_.Insert(slot.key);
  if (!image.group_id.empty()) AddToGroup(image.group_id, &image);
  if (image.tags) {
    for (const TagId& tag : *image.tags) AddToTag(tag, slot.key);
  }
  RelistSlot(slot);
}

void imageCache::AssignRecord(Slot& slot, const Image& values) {
  // The id map's key is a view of the record's id: re-made after the copy.
  const uint32_t slot_index = slot.key.slot;
  by_id_.erase(slot.image->id);
  *slot.image = values;
  slot.image->workspace = workspace_;
  by_id_[slot.image->id] = slot_index;
}

void imageCache::EnterLoaded(Image record) {
  if (const auto found = by_id_.find(record.id); found != by_id_.end()) {
    // Two documents with one id: the later one read wins, as a map would
    // have it. Its slot is reused; the lists are made by resetSortedImages.
    AssignRecord(slots_[found->second], record);
    return;
  }
  NewSlot(std::move(record));
}

void imageCache::resetSortedImages() {
  // Every record in one sort, then every list made from the sorted keys.
  std::vector<uint32_t> order(slots_.size());
  for (uint32_t i = 0; i < order.size(); ++i) {
    slots_[i].key = KeyFor(*slots_[i].image, i);
    order[i] = i;
  }
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return slots_[a].key < slots_[b].key; });
  std::vector<ImageOrderKey> all;
  std::vector<ImageOrderKey> listed;
  std::unordered_map<TagId, std::vector<ImageOrderKey>> tagged;
  all.reserve(order.size());
  by_group_.clear();
  for (uint32_t index : order) {
    Slot& slot = slots_[index];
    const Image& image = *slot.image;
    all.push_back(slot.key);
    slot.listed = BelongsToListing(image);
    if (slot.listed) listed.push_back(slot.key);
    if (image.tags) {
      for (const TagId& tag : *image.tags) {
        std::vector<ImageOrderKey>& keys = tagged[tag];
        // A tag carried twice by one record is listed once.
        if (keys.empty() || keys.back() != slot.key) keys.push_back(slot.key);
      }
    }
  }
  // Group lists keep the order in which records were entered.
  for (Slot& slot : slots_) {
    if (!slot.image->group_id.empty()) AddToGroup(slot.image->group_id, slot.image.get());
  }
  sorted_ = TimeOrderedList::FromSorted(all);
  listed_ = TimeOrderedList::FromSorted(listed);
  by_tag_.clear();
  // The long tag lists get a bit per slot, for the probes of "and" searches.
  const size_t long_list = std::max<size_t>(kMinIndexedTagList, slots_.size() / 32);
  for (auto& [tag, keys] : tagged) {
    TimeOrderedList list = TimeOrderedList::FromSorted(keys);
    if (list.size() >= long_list) list.IndexSlots();
    by_tag_.emplace(tag, std::move(list));
  }
}

void imageCache::EnterFirstSave(const Image& image) {
  if (Image* cached = Find(image.id)) {
    // A rebuild just now read the new document already.
    const Image previous = *cached;
    ApplyUpdate(image, previous);
    return;
  }
  IndexNewSlot(NewSlot(image));
}

void imageCache::ApplyUpdate(const Image& next, const Image& previous) {
  const auto found = by_id_.find(next.id);
  if (found == by_id_.end()) {
    // An image directory made on disk after the cache was built: enter it
    // whole, as a rebuild would.
    IndexNewSlot(NewSlot(next));
    return;
  }
  Slot& slot = slots_[found->second];
  Image& image = *slot.image;
  // What the indexes were made from may also be the cached record as it
  // stood (a record changed in place and never saved differs from the
  // disk): its tags and group are dropped as well as the disk copy's.
  std::optional<std::vector<TagId>> cached_tags;
  std::string cached_group;
  if (&image != &next) {
    cached_tags = std::move(image.tags);
    cached_group = std::move(image.group_id);
    AssignRecord(slot, next);
  }
  const ImageOrderKey new_key = KeyFor(image, slot.key.slot);
  if (new_key != slot.key) {
    // A changed creation time moves the record in every time-ordered list.
    sorted_.Erase(slot.key);
    sorted_.Insert(new_key);
    if (slot.listed) {
      listed_.Erase(slot.key);
      listed_.Insert(new_key);
    }
    for (auto& [tag, list] : by_tag_) {
      if (list.Erase(slot.key)) list.Insert(new_key);
    }
    slot.key = new_key;
  }
  // Tags: out of the lists of the tags the record no longer carries, into
  // the lists of those it carries (inserting is idempotent, so a record
  // already listed stays once).
  using TagList = std::optional<std::vector<TagId>>;
  for (const TagList* dropped : {&previous.tags, &std::as_const(cached_tags)}) {
    if (!*dropped) continue;
    for (const TagId& tag : **dropped) {
      if (!image.HasTag(tag)) RemoveFromTag(tag, slot.key);
    }
  }
  if (image.tags) {
    for (const TagId& tag : *image.tags) AddToTag(tag, slot.key);
  }
  for (const std::string* left : {&previous.group_id, &std::as_const(cached_group)}) {
    if (!left->empty() && *left != image.group_id) RemoveFromGroup(*left, &image);
  }
  if (!image.group_id.empty()) AddToGroup(image.group_id, &image);
  RelistSlot(slot);
}

const imageCache::Slot* imageCache::SlotOf(std::string_view image_id) const {
  const auto found = by_id_.find(image_id);
  return found == by_id_.end() ? nullptr : &slots_[found->second];
}

Image* imageCache::Find(std::string_view image_id) const {
  const Slot* slot = SlotOf(image_id);
  return slot == nullptr ? nullptr : slot->image.get();
}

std::shared_ptr<Image> imageCache::FindShared(std::string_view image_id) const {
  const Slot* slot = SlotOf(image_id);
  return slot == nullptr ? nullptr : slot->image;
}

const TimeOrderedList* imageCache::TagImages(std::string_view tag_id) const {
  const auto found = by_tag_.find(tag_id);
  return found == by_tag_.end() ? nullptr : &found->second;
}

std::vector<Image*>* imageCache::GroupImages(std::string_view group_id) {
  const auto found = by_group_.find(group_id);
  return found == by_group_.end() ? nullptr : &found->second;
}

bool imageCache::IsListed(std::string_view image_id) const {
  const Slot* slot = SlotOf(image_id);
  return slot != nullptr && slot->listed;
}

// --- the registry's operations --------------------------------------------

namespace {

// True when a load failure means the entry holds no usable document: it is
// missing or does not decode. Other failures (I/O errors, too many open
// files) may pass, so they fail the rebuild instead of hiding an image.
bool IsUnusableEntry(const Error& failure) {
  return failure.IsNotFound() || failure.code() == ErrorCode::kCorruption;
}

// A cache of the images under `images_dir`, not yet sorted: every entry
// ending in ".image", in byte order, whose document reads and decodes
// (the others are skipped with a console line). Fails with kNotFound when
// the directory is missing and with any other read failure. Everything it
// allocates on the way is freed when it returns.
Result<ImageCachePtr> LoadImagesTree(const WorkspaceHandle& handle,
                                     const std::string& images_dir) {
  Result<std::vector<std::string>> entries = helper::CurrentEnv().ListDir(images_dir);
  if (!entries) return std::unexpected(entries.error());
  auto cache = std::make_shared<imageCache>(handle);
  // Headroom, so that the first saves after a build do not regrow it all.
  cache->Reserve(entries->size() + entries->size() / 8 + 64);
  // The image entries and their documents' paths. An entry's name holds no
  // separator and ends in ".image", so the path is the plain concatenation
  // (as Image::ImageJsonPath makes it).
  std::vector<std::string_view> image_entries;
  std::vector<std::string> document_paths;
  image_entries.reserve(entries->size());
  document_paths.reserve(entries->size());
  for (const std::string& entry : *entries) {
    if (IsStagingEntry(entry)) RemoveStagingRemnant(images_dir, entry);
    if (!entry.ends_with(kImageDirSuffix)) continue;
    image_entries.push_back(entry);
    std::string& path = document_paths.emplace_back(images_dir);
    path.append("/").append(entry).append("/").append(kDocumentName);
  }
  // Reading the next documents overlaps decoding these.
  DocumentPrefetcher documents(std::move(document_paths));
  for (const std::string_view entry : image_entries) {
    Image image = NewImage(handle);
    image.id.assign(entry.substr(0, entry.size() - kImageDirSuffix.size()));
    Result<std::string_view> bytes = documents.Next();
    Status loaded = bytes ? json::DecodeJson(*bytes, image) : std::unexpected(bytes.error());
    if (!loaded) {
      // (Never kNotFound: a missing document is unusable.)
      if (!IsUnusableEntry(loaded.error())) return std::unexpected(loaded.error());
      helper::WriteDiagnostic("image cache of workspace " + handle->id + ": skipped " +
                              std::string(entry) + ": " + loaded.error().message());
      continue;
    }
    cache->EnterLoaded(std::move(image));
  }
  return cache;
}

}  // namespace

Status refleshImageCache(const Workspace& workspace) {
  assert(ImageCacheLock::HeldByThisThread());
  auto handle = std::make_shared<const Workspace>(workspace);
  Result<ImageCachePtr> cache = LoadImagesTree(handle, NewImage(handle).ImagesDirPath());
  if (!cache) {
    if (!cache.error().IsNotFound()) return std::unexpected(cache.error());
    destroyImageCache(workspace);
    return OkStatus();
  }
  (*cache)->resetSortedImages();
  RegisterCache(workspace.id, std::move(*cache));
  // The documents read are gone; so is any cache this one replaced.
  helper::ReturnFreeMemoryToSystem();
  return OkStatus();
}

namespace {

// The registered cache of the workspace, or nullptr. A workspace registered
// again from another directory keeps its id; a cache built for the old
// directory counts as none, so that no record points there.
ImageCachePtr CurrentCacheOf(const Workspace& workspace) {
  ImageCachePtr cache = RegisteredCache(workspace.id);
  if (cache != nullptr && cache->workspace()->path != workspace.path) return nullptr;
  return cache;
}

}  // namespace

Result<ImageCachePtr> acquireImageCache(const Workspace& workspace) {
  assert(ImageCacheLock::HeldByThisThread());
  ImageCachePtr cache = CurrentCacheOf(workspace);
  if (cache == nullptr) {
    if (Status rebuilt = refleshImageCache(workspace); !rebuilt) {
      return std::unexpected(rebuilt.error());
    }
    cache = RegisteredCache(workspace.id);
  }
  return cache;
}

Result<CachedList> getAllImageCache(const Workspace& workspace) {
  Result<ImageCachePtr> cache = acquireImageCache(workspace);
  if (!cache) return std::unexpected(cache.error());
  if (*cache == nullptr) return CachedList{};
  const TimeOrderedList& listed = (*cache)->GroupedSortedImages();
  return CachedList{*cache, listed.empty() ? nullptr : &listed, listed.empty()};
}

Result<CachedList> getImageCacheByTagId(const Workspace& workspace, std::string_view tag_id) {
  Result<ImageCachePtr> cache = acquireImageCache(workspace);
  if (!cache) return std::unexpected(cache.error());
  if (*cache == nullptr) return CachedList{};
  const TimeOrderedList* tagged = (*cache)->TagImages(tag_id);
  return CachedList{*cache, tagged, tagged == nullptr};
}

Result<CachedGroup> getImageCacheByGroupId(const Workspace& workspace, std::string_view group_id) {
  Result<ImageCachePtr> cache = acquireImageCache(workspace);
  if (!cache) return std::unexpected(cache.error());
  if (*cache == nullptr) return CachedGroup{};
  std::vector<Image*>* members = (*cache)->GroupImages(group_id);
  return CachedGroup{*cache, members, members == nullptr};
}

namespace {

// The cache that a save of `image` updates: built first when there is none
// (a new empty one when the workspace has no images directory); nullptr
// when the rebuild failed, after dropping the cache.
ImageCachePtr CacheForSave(const Image& image) {
  const Workspace& workspace = *image.workspace;
  if (CurrentCacheOf(workspace) == nullptr) {
    if (!refleshImageCache(workspace)) {
      destroyImageCache(workspace);
      return nullptr;
    }
  }
  return getImageCache(image.workspace);
}

}  // namespace

void createImageCache(const Image& image) {
  assert(ImageCacheLock::HeldByThisThread());
  if (ImageCachePtr cache = CacheForSave(image)) cache->EnterFirstSave(image);
}

void updateImageCache(const Image& next_image, const Image& prev_image) {
  assert(ImageCacheLock::HeldByThisThread());
  if (ImageCachePtr cache = CacheForSave(next_image)) {
    cache->ApplyUpdate(next_image, prev_image);
  }
}

void TellImageCache(const Image& image, const SavedImage& saved) {
  if (saved.first_save) {
    createImageCache(image);
  } else {
    updateImageCache(image, *saved.previous);
  }
}

void destroyImageCache(const Workspace& workspace) {
  assert(ImageCacheLock::HeldByThisThread());
  {
    std::lock_guard guard(image_registry_guard);
    g_image_cache.erase(workspace.id);
  }
  helper::ConsoleWrite("[LOG] delete image cache workspace.Id=" + workspace.id + "\n");
}

bool isImageCacheExist(const Workspace& workspace) {
  return RegisteredCache(workspace.id) != nullptr;
}

bool isExistCacheInGroupedSortedImages(const Image& image) {
  const ImageCachePtr cache = RegisteredCache(image.workspace->id);
  return cache != nullptr && cache->IsListed(image.id);
}

ImageCachePtr getImageCache(const WorkspaceHandle& workspace) {
  std::lock_guard guard(image_registry_guard);
  ImageCachePtr& cache = g_image_cache[workspace->id];
  if (!cache) cache = std::make_shared<imageCache>(workspace);
  return cache;
}

void ResetImageCache() {
  ImageCacheRegistry dropped;
  {
    std::lock_guard guard(image_registry_guard);
    dropped.swap(g_image_cache);
  }
  // Caches still in use live on with their users; the rest go here.
}

Status Workspace::RefleshCache() const {
  ImageCacheLock lock(id);
  return refleshImageCache(*this);
}

}  // namespace tolva::model
