// TimeOrderedList: a set of image order keys kept in time order, the index
// behind every list of the image cache that is read newest first.
//
// The keys sit in chunks of a few hundred, oldest first, so that a new image
// (the newest) is appended, any other insertion or removal moves at most one
// chunk, and the entry at any rank is found by walking the chunk sizes, not
// the entries. A page is a stretch read from a rank on. Not thread-safe: the
// image cache's serialisation guards it.
#ifndef TOLVA_MODEL_TIME_ORDERED_LIST_H_
#define TOLVA_MODEL_TIME_ORDERED_LIST_H_

#include <compare>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolva::model {

// Where an image stands in time: its creation instant, and its slot in the
// cache to tell equal instants apart, so that keys are unique. Greater keys
// are newer.
struct ImageOrderKey {
  int64_t seconds = 0;
  int32_t nanos = 0;
  uint32_t slot = 0;

  friend auto operator<=>(const ImageOrderKey&, const ImageOrderKey&) = default;
};

class TimeOrderedList {
 public:
  // Reads the list newest first from a rank on.
  class Cursor {
   public:
    bool Done() const { return key_ == nullptr; }
    // REQUIRES: !Done().
    const ImageOrderKey& Key() const { return *key_; }
    // Moves to the next older key.
    void Next() {
      if (key_ != chunk_begin_) {
        --key_;
      } else {
        NextChunk();
      }
    }

   private:
    friend class TimeOrderedList;
    Cursor(const TimeOrderedList* list, ptrdiff_t chunk, size_t index);
    void NextChunk();

    const TimeOrderedList* list_;
    ptrdiff_t chunk_;  // the chunk read, -1 when done
    // The key under the cursor (nullptr when done) and the first key of its
    // chunk, so that a step within a chunk is one decrement.
    const ImageOrderKey* key_ = nullptr;
    const ImageOrderKey* chunk_begin_ = nullptr;
  };

  TimeOrderedList() = default;

  // A list of these keys, which must be sorted ascending and unique.
  static TimeOrderedList FromSorted(const std::vector<ImageOrderKey>& ascending);

  // Adds the key unless it is there; true when it was added.
  bool Insert(const ImageOrderKey& key);
  // Removes the key if it is there; true when it was removed.
  bool Erase(const ImageOrderKey& key);
  bool Contains(const ImageOrderKey& key) const;

  // Keeps one bit per slot besides the keys from now on, so that Contains is
  // a bit test: for the long lists that an "and" search probes key by key.
  // Costs one bit per slot of the cache.
  void IndexSlots();
  bool slots_indexed() const { return slots_indexed_; }
  // 1 when a key of `slot` is here, else 0. REQUIRES: slots_indexed().
  uint64_t SlotBit(uint32_t slot) const {
    const size_t word = slot / 64;
    return word < slot_bits_.size() ? (slot_bits_[word] >> (slot % 64)) & 1 : 0;
  }

  // Calls visit(keys, count) for each chunk from the newest; a chunk's keys
  // are ascending (its newest last). Stops when visit returns false.
  template <typename Visit>
  void VisitChunksNewestFirst(Visit visit) const {
    for (size_t i = chunks_.size(); i-- > 0;) {
      if (!visit(chunks_[i].data(), chunks_[i].size())) return;
    }
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // A cursor at rank `rank` counted from the newest (0); done when the list
  // has no more than `rank` keys.
  Cursor NewestFirst(size_t rank) const;

  // Every key, oldest first (for tests and rebuild checks).
  std::vector<ImageOrderKey> Keys() const;

 private:
  // Chunks split above twice this many keys.
  static constexpr size_t kChunkSize = 256;

  // The chunk that holds `key` or would hold it: the first whose last key is
  // not older than it, or the last chunk. REQUIRES: !chunks_.empty().
  size_t ChunkFor(const ImageOrderKey& key) const;

  void SetSlotBit(uint32_t slot, bool present);

  // Non-empty chunks, each ascending, all in ascending order.
  std::vector<std::vector<ImageOrderKey>> chunks_;
  size_t size_ = 0;
  // With IndexSlots: bit `slot` is set when a key of that slot is here (a
  // slot has one key at a time).
  bool slots_indexed_ = false;
  std::vector<uint64_t> slot_bits_;
};

}  // namespace tolva::model

#endif  // TOLVA_MODEL_TIME_ORDERED_LIST_H_
