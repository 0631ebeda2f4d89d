/*
 * Keeps a set of ImageOrderKey values in ascending order, spread over a vector of sorted chunks,
 * and reads it newest first. Insert and Erase pick a chunk by binary search over the chunks' last
 * keys (ChunkFor), then search inside that chunk. Each change therefore moves keys within one
 * chunk, and may split or merge it. NewestFirst turns a rank into a chunk and an offset by
 * subtracting whole chunk sizes, and its Cursor walks backwards through chunk storage with raw
 * pointers, so a cursor must be read out before the list changes. An optional bitmap of slots,
 * built by IndexSlots and then kept up by Insert and Erase, lets Contains test one bit.
 */
#include "model/time_ordered_list.h"

#include <algorithm>

namespace tolva::model {

TimeOrderedList::Cursor::Cursor(const TimeOrderedList* list, ptrdiff_t chunk, size_t index)
    : list_(list), chunk_(chunk) {
  // A negative chunk makes a done cursor: key_ keeps its nullptr default, which is what Done
  // tests.
  if (chunk_ < 0) return;
  const std::vector<ImageOrderKey>& keys = list_->chunks_[static_cast<size_t>(chunk_)];
  chunk_begin_ = keys.data();
  key_ = keys.data() + index;
}

void TimeOrderedList::Cursor::NextChunk() {
  --chunk_;
  if (chunk_ < 0) {
    key_ = nullptr;
    return;
  }
  const std::vector<ImageOrderKey>& keys = list_->chunks_[static_cast<size_t>(chunk_)];
  chunk_begin_ = keys.data();
  // Chunks are never empty, so the last key exists; the cursor resumes at the newest key of the
  // next older chunk.
  key_ = keys.data() + keys.size() - 1;
}

TimeOrderedList TimeOrderedList::FromSorted(const std::vector<ImageOrderKey>& ascending) {
  TimeOrderedList list;
  // Cuts the sorted keys into full chunks of kChunkSize and a shorter tail: 600 keys give chunks
  // of 256, 256 and 88, and no keys give no chunks.
  for (size_t begin = 0; begin < ascending.size(); begin += kChunkSize) {
    const size_t end = std::min(begin + kChunkSize, ascending.size());
    list.chunks_.emplace_back(ascending.begin() + static_cast<ptrdiff_t>(begin),
                              ascending.begin() + static_cast<ptrdiff_t>(end));
  }
  list.size_ = ascending.size();
  return list;
}

size_t TimeOrderedList::ChunkFor(const ImageOrderKey& key) const {
  // Chunks are kept in order, so their last keys ascend and lower_bound can search them; a key
  // newer than every key gets the last chunk, which is how the newest image lands at the end.
  const auto found = std::lower_bound(chunks_.begin(), chunks_.end(), key,
                                      [](const std::vector<ImageOrderKey>& chunk,
                                         const ImageOrderKey& k) { return chunk.back() < k; });
  if (found == chunks_.end()) return chunks_.size() - 1;
  return static_cast<size_t>(found - chunks_.begin());
}

void TimeOrderedList::IndexSlots() {
  slots_indexed_ = true;
  slot_bits_.clear();
  for (const auto& chunk : chunks_) {
    for (const ImageOrderKey& key : chunk) SetSlotBit(key.slot, true);
  }
}

void TimeOrderedList::SetSlotBit(uint32_t slot, bool present) {
  const size_t word = slot / 64;
  if (word >= slot_bits_.size()) {
    if (!present) return;
    // Growth adds about an eighth more words to spare later resizes: slot 640 is word 10, and the
    // array grows to 10 + 1 + 1 = 12 words. Clearing a bit past the end needs no growth, since
    // such a bit already reads as 0.
    slot_bits_.resize(word + word / 8 + 1, 0);
  }
  const uint64_t bit = uint64_t{1} << (slot % 64);
  slot_bits_[word] = present ? (slot_bits_[word] | bit) : (slot_bits_[word] & ~bit);
}

bool TimeOrderedList::Insert(const ImageOrderKey& key) {
  // The bit is set before the duplicate check; a key already present leaves the same bit set.
  if (slots_indexed_) SetSlotBit(key.slot, true);
  if (chunks_.empty()) {
    chunks_.push_back({key});
    size_ = 1;
    return true;
  }
  const size_t chunk_index = ChunkFor(key);
  std::vector<ImageOrderKey>& chunk = chunks_[chunk_index];
  const auto at = std::lower_bound(chunk.begin(), chunk.end(), key);
  if (at != chunk.end() && *at == key) return false;
  chunk.insert(at, key);
  ++size_;
  // A chunk over 512 keys splits after its first 256: 513 keys leave 256 here and put 257 in a new
  // chunk right after it, so the chunks stay in order.
  if (chunk.size() > 2 * kChunkSize) {
    std::vector<ImageOrderKey> upper(chunk.begin() + static_cast<ptrdiff_t>(kChunkSize),
                                     chunk.end());
    chunk.resize(kChunkSize);
    chunks_.insert(chunks_.begin() + static_cast<ptrdiff_t>(chunk_index) + 1, std::move(upper));
  }
  return true;
}

bool TimeOrderedList::Erase(const ImageOrderKey& key) {
  if (chunks_.empty()) return false;
  const size_t chunk_index = ChunkFor(key);
  std::vector<ImageOrderKey>& chunk = chunks_[chunk_index];
  const auto at = std::lower_bound(chunk.begin(), chunk.end(), key);
  if (at == chunk.end() || *at != key) return false;
  if (slots_indexed_) SetSlotBit(key.slot, false);
  chunk.erase(at);
  --size_;
  if (chunk.empty()) {
    // An emptied chunk is dropped so that every chunk keeps a last key for ChunkFor and NextChunk.
    chunks_.erase(chunks_.begin() + static_cast<ptrdiff_t>(chunk_index));
  } else if (chunk.size() < kChunkSize / 4 && chunk_index + 1 < chunks_.size() &&
             chunk.size() + chunks_[chunk_index + 1].size() <= 2 * kChunkSize) {
    // Many removals must not leave a long row of tiny chunks: a small chunk
    // joins the next one.
    std::vector<ImageOrderKey>& next = chunks_[chunk_index + 1];
    next.insert(next.begin(), chunk.begin(), chunk.end());
    chunks_.erase(chunks_.begin() + static_cast<ptrdiff_t>(chunk_index));
  }
  return true;
}

bool TimeOrderedList::Contains(const ImageOrderKey& key) const {
  // One key per slot, and the caller's key is the slot's key in every list
  // of the cache.
  if (slots_indexed_) return SlotBit(key.slot) != 0;
  if (chunks_.empty()) return false;
  const std::vector<ImageOrderKey>& chunk = chunks_[ChunkFor(key)];
  return std::binary_search(chunk.begin(), chunk.end(), key);
}

TimeOrderedList::Cursor TimeOrderedList::NewestFirst(size_t rank) const {
  // Ranks count from the newest key: with chunks of 256 and 300 keys, rank 10 is offset 289 in the
  // last chunk, and rank 305 skips 300 to reach offset 250 in the first.
  if (rank >= size_) return Cursor(this, -1, 0);
  // Walk the chunks from the newest, skipping whole chunks.
  for (size_t i = chunks_.size(); i-- > 0;) {
    const size_t chunk_size = chunks_[i].size();
    if (rank < chunk_size) return Cursor(this, static_cast<ptrdiff_t>(i), chunk_size - 1 - rank);
    rank -= chunk_size;
  }
  return Cursor(this, -1, 0);
}

std::vector<ImageOrderKey> TimeOrderedList::Keys() const {
  std::vector<ImageOrderKey> keys;
  // size_ counts every key, so one reservation covers all chunks.
  keys.reserve(size_);
  for (const auto& chunk : chunks_) keys.insert(keys.end(), chunk.begin(), chunk.end());
  return keys;
}

}  // namespace tolva::model
