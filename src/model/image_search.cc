#include "model/image_search.h"

#include <algorithm>
#include <limits>

#include "model/image_cache.h"

namespace tolva::model {
namespace {

// The rank of the first record of `page`, saturated rather than wrapped for
// a huge page number (every such page lies past the end).
size_t FirstRankOf(uint64_t page) {
  const uint64_t pages_before = page - 1;
  if (pages_before > std::numeric_limits<size_t>::max() / kImagesPerPage) {
    return std::numeric_limits<size_t>::max();
  }
  return static_cast<size_t>(pages_before) * kImagesPerPage;
}

// Collects the page's records as `visit` finds matches newest first: skips
// `first_rank` matches, keeps the next kImagesPerPage. Gives whether any
// record matched at all.
class PageCollector {
 public:
  PageCollector(const imageCache& cache, size_t first_rank) : cache_(cache), to_skip_(first_rank) {}

  // The matches still to be skipped before the page starts.
  size_t to_skip() const { return to_skip_; }
  // Skips `count` matches at once. REQUIRES: count <= to_skip().
  void Skip(size_t count) {
    matched_ = matched_ || count > 0;
    to_skip_ -= count;
  }

  // Takes the next match; false once the page is full.
  bool Take(const ImageOrderKey& key) {
    matched_ = true;
    if (to_skip_ > 0) {
      --to_skip_;
      return true;
    }
    page_.push_back(cache_.SharedImageAt(key));
    return page_.size() < kImagesPerPage;
  }

  ImagePage Finish() {
    if (!matched_) return std::nullopt;
    return std::move(page_);
  }

 private:
  const imageCache& cache_;
  size_t to_skip_;
  bool matched_ = false;
  std::vector<std::shared_ptr<Image>> page_;
};

ImagePage Slice(const imageCache& cache, const TimeOrderedList& list, size_t first_rank) {
  std::vector<std::shared_ptr<Image>> page;
  for (auto cursor = list.NewestFirst(first_rank); !cursor.Done() && page.size() < kImagesPerPage;
       cursor.Next()) {
    page.push_back(cache.SharedImageAt(cursor.Key()));
  }
  return page;
}

// The lists of the tags, each once, or the failure of building the cache.
// `cache` is set when the workspace has one.
Result<std::vector<const TimeOrderedList*>> TagLists(const Workspace& workspace,
                                                     const std::vector<std::string>& tag_list,
                                                     ImageCachePtr& cache, bool& some_tag_unknown) {
  std::vector<const TimeOrderedList*> lists;
  for (const std::string& tag_id : tag_list) {
    Result<CachedList> tagged = getImageCacheByTagId(workspace, tag_id);
    if (!tagged) return std::unexpected(tagged.error());
    cache = tagged->cache;
    if (tagged->keys == nullptr) {
      some_tag_unknown = true;
      continue;
    }
    if (std::find(lists.begin(), lists.end(), tagged->keys) == lists.end()) {
      lists.push_back(tagged->keys);
    }
  }
  return lists;
}

// The union, newest first: a merge of the lists' cursors in which a record
// carried under several tags (one key in several lists) is taken once.
ImagePage SearchAny(const imageCache& cache, const std::vector<const TimeOrderedList*>& lists,
                    size_t first_rank) {
  std::vector<TimeOrderedList::Cursor> cursors;
  for (const TimeOrderedList* list : lists) cursors.push_back(list->NewestFirst(0));
  PageCollector collector(cache, first_rank);
  for (;;) {
    const TimeOrderedList::Cursor* newest = nullptr;
    for (const auto& cursor : cursors) {
      if (!cursor.Done() && (newest == nullptr || newest->Key() < cursor.Key())) newest = &cursor;
    }
    if (newest == nullptr) break;
    const ImageOrderKey key = newest->Key();
    for (auto& cursor : cursors) {
      if (!cursor.Done() && cursor.Key() == key) cursor.Next();
    }
    if (!collector.Take(key)) break;
  }
  return collector.Finish();
}

// Whether keys of one list, met newest first, are in another list: by a bit
// test where the list keeps a bit per slot, by walking a cursor down it
// alongside (sequential, for lists of similar length), or by looking each
// key up (for a much longer list).
class MembershipProbe {
 public:
  MembershipProbe(const TimeOrderedList& list, size_t probes)
      : list_(&list),
        walk_(!list.slots_indexed() && list.size() / kLookupRatio <= probes),
        cursor_(list.NewestFirst(0)) {}

  // REQUIRES: keys asked for in descending order.
  bool Contains(const ImageOrderKey& key) {
    if (!walk_) return list_->Contains(key);
    while (!cursor_.Done() && key < cursor_.Key()) cursor_.Next();
    return !cursor_.Done() && cursor_.Key() == key;
  }

 private:
  // A list this many times longer than the walked one is looked up instead.
  static constexpr size_t kLookupRatio = 32;
  const TimeOrderedList* list_;
  bool walk_;
  TimeOrderedList::Cursor cursor_;
};

// The intersection, newest first: the shortest list walked, each key probed
// in the others.
// The intersection where every list but the shortest keeps slot bits: the
// shortest list is read a chunk at a time, and a chunk that lies wholly
// before the page is only counted, without a branch per key.
ImagePage SearchAllByBits(const imageCache& cache, const TimeOrderedList& shortest,
                          const std::vector<const TimeOrderedList*>& others, size_t first_rank) {
  PageCollector collector(cache, first_rank);
  const auto in_all = [&](const ImageOrderKey& key) {
    uint64_t all = 1;
    for (const TimeOrderedList* list : others) all &= list->SlotBit(key.slot);
    return all;
  };
  shortest.VisitChunksNewestFirst([&](const ImageOrderKey* keys, size_t count) {
    if (collector.to_skip() >= count) {
      size_t matches = 0;
      for (size_t i = 0; i < count; ++i) matches += in_all(keys[i]);
      if (matches <= collector.to_skip()) {
        collector.Skip(matches);
        return true;
      }
    }
    for (size_t i = count; i-- > 0;) {
      if (in_all(keys[i]) != 0 && !collector.Take(keys[i])) return false;
    }
    return true;
  });
  return collector.Finish();
}

ImagePage SearchAll(const imageCache& cache, std::vector<const TimeOrderedList*> lists,
                    size_t first_rank) {
  std::sort(lists.begin(), lists.end(), [](const TimeOrderedList* a, const TimeOrderedList* b) {
    return a->size() < b->size();
  });
  if (std::all_of(lists.begin() + 1, lists.end(),
                  [](const TimeOrderedList* list) { return list->slots_indexed(); })) {
    return SearchAllByBits(cache, *lists.front(),
                           std::vector<const TimeOrderedList*>(lists.begin() + 1, lists.end()),
                           first_rank);
  }
  std::vector<MembershipProbe> others;
  for (size_t i = 1; i < lists.size(); ++i) others.emplace_back(*lists[i], lists.front()->size());
  PageCollector collector(cache, first_rank);
  for (auto cursor = lists.front()->NewestFirst(0); !cursor.Done(); cursor.Next()) {
    const ImageOrderKey& key = cursor.Key();
    const bool in_all = std::all_of(others.begin(), others.end(),
                                    [&](MembershipProbe& probe) { return probe.Contains(key); });
    if (in_all && !collector.Take(key)) break;
  }
  return collector.Finish();
}

}  // namespace

Result<ImagePage> SearchImages(const Workspace& workspace, const std::vector<std::string>& tag_list,
                               std::string_view search_type, uint64_t page) {
  const size_t first_rank = FirstRankOf(page);
  if (tag_list.empty()) {
    Result<CachedList> listed = getAllImageCache(workspace);
    if (!listed) return std::unexpected(listed.error());
    if (listed->absent) return ImagePage();
    if (listed->keys == nullptr) return ImagePage(std::in_place);  // no images directory
    return Slice(*listed->cache, *listed->keys, first_rank);
  }
  const bool any = search_type == "or";
  if (!any && search_type != "and") {
    return std::unexpected(
        Error::InvalidArgument(std::string(kUnknownSearchType)).WithKind(kNotASearchType));
  }
  ImageCachePtr cache;
  bool some_tag_unknown = false;
  Result<std::vector<const TimeOrderedList*>> lists =
      TagLists(workspace, tag_list, cache, some_tag_unknown);
  if (!lists) return std::unexpected(lists.error());
  // No images directory: every tag's list is the empty one.
  if (cache == nullptr) return ImagePage(std::in_place);
  if (lists->empty() || (!any && some_tag_unknown)) return ImagePage();
  return any ? SearchAny(*cache, *lists, first_rank) : SearchAll(*cache, *lists, first_rank);
}

}  // namespace tolva::model
