#include "model/document_prefetch.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "model/json_accessor.h"

namespace tolva::model {
namespace {

// Documents per hand-over: enough to make the lock and wake-up cost of a
// hand-over small against the reads, few enough to start decoding early.
constexpr size_t kBatchSize = 64;
// Batches read ahead at most.
constexpr size_t kBatchesAhead = 3;

}  // namespace

DocumentPrefetcher::DocumentPrefetcher(std::vector<std::string> paths) : paths_(std::move(paths)) {
  if (paths_.size() > kBatchSize) {  // else not worth a thread
    free_.resize(kBatchesAhead);
    try {
      reader_ = std::thread([this] { ReadAll(); });
      return;
    } catch (const std::system_error&) {
      // No thread to be had: Next reads inline.
    }
  }
  current_.resize(1);  // the one buffer of inline reads
}

DocumentPrefetcher::~DocumentPrefetcher() {
  if (!reader_.joinable()) return;
  {
    std::lock_guard lock(guard_);
    stop_ = true;
  }
  batch_free_.notify_one();
  reader_.join();
}

void DocumentPrefetcher::ReadAll() {
  const FileSystem file_system;
  for (size_t start = 0; start < paths_.size(); start += kBatchSize) {
    Batch batch;
    {
      std::unique_lock lock(guard_);
      batch_free_.wait(lock, [this] { return stop_ || !free_.empty(); });
      if (stop_) return;
      batch = std::move(free_.back());
      free_.pop_back();
    }
    batch.resize(std::min(kBatchSize, paths_.size() - start));
    for (size_t i = 0; i < batch.size(); ++i) {
      batch[i].read = file_system.ReadJsonInto(paths_[start + i], batch[i].content);
    }
    {
      std::lock_guard lock(guard_);
      ready_.push_back(std::move(batch));
    }
    batch_ready_.notify_one();
  }
}

Result<std::string_view> DocumentPrefetcher::Next() {
  Document* document;
  if (!reader_.joinable()) {
    document = &current_.front();
    document->read = FileSystem().ReadJsonInto(paths_[next_inline_++], document->content);
  } else {
    if (next_in_current_ == current_.size()) {
      std::unique_lock lock(guard_);
      // The batch just consumed goes back for the reader to fill again.
      if (!current_.empty()) free_.push_back(std::move(current_));
      batch_free_.notify_one();
      batch_ready_.wait(lock, [this] { return !ready_.empty(); });
      current_ = std::move(ready_.front());
      ready_.pop_front();
      next_in_current_ = 0;
    }
    document = &current_[next_in_current_++];
  }
  if (!document->read) return std::unexpected(document->read.error());
  return std::string_view(document->content);
}

}  // namespace tolva::model
