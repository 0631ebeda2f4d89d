// DocumentPrefetcher: reads a list of documents, in order, on a thread of
// its own, so that a caller decoding them one by one (a cache rebuild)
// overlaps its decoding with the reading. Reading is mostly system calls
// (path look-up, open, read, close), decoding is computation: on two cores
// the two together take little longer than the reading alone.
//
// Each read goes through the document layer (FileSystem::ReadJson), so it
// holds fs_mutex as every document read does. At most a few batches of
// documents are read ahead, into buffers that are reused from batch to
// batch (no allocation per document once they have grown, and none made on
// one thread and freed on the other). When no thread can be started, the
// documents are read on the caller's thread instead. One consumer; not
// thread-safe.
#ifndef TOLVA_MODEL_DOCUMENT_PREFETCH_H_
#define TOLVA_MODEL_DOCUMENT_PREFETCH_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "helper/error.h"

namespace tolva::model {

class DocumentPrefetcher {
 public:
  // Starts reading `paths` in order.
  explicit DocumentPrefetcher(std::vector<std::string> paths);
  // Stops reading ahead and waits for the reading thread.
  ~DocumentPrefetcher();
  DocumentPrefetcher(const DocumentPrefetcher&) = delete;
  DocumentPrefetcher& operator=(const DocumentPrefetcher&) = delete;

  // The content of the next document of the list, or its read failure. The
  // view is valid until the next call.
  // REQUIRES: fewer calls than paths.
  [[nodiscard]] Result<std::string_view> Next();

 private:
  struct Document {
    std::string content;
    Status read;
  };
  using Batch = std::vector<Document>;

  void ReadAll();

  const std::vector<std::string> paths_;
  // Guards the members below it; a leaf lock (the reading thread takes
  // fs_mutex only while it does not hold it).
  std::mutex guard_;
  std::condition_variable batch_ready_;
  std::condition_variable batch_free_;
  std::deque<Batch> ready_;
  std::vector<Batch> free_;
  bool stop_ = false;
  // The batch being consumed and the next position in it (caller only).
  Batch current_;
  size_t next_in_current_ = 0;
  size_t next_inline_ = 0;  // the next path read inline, without a thread
  std::thread reader_;
};

}  // namespace tolva::model

#endif  // TOLVA_MODEL_DOCUMENT_PREFETCH_H_
