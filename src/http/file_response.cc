// Context::File: the file answer, planned by PlanFileResponse and streamed
// from the open file by the response writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "helper/path.h"
#include "helper/secure_random.h"
#include "http/context.h"
#include "http/file_response_plan.h"

namespace tolva::http {
namespace {

// Opens `path` for reading; a directory gives its index.html instead.
int OpenServedFile(const std::string& path, std::string& served_path, struct stat& info) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  served_path = path;
  if (!S_ISDIR(info.st_mode)) return fd;
  ::close(fd);
  served_path = helper::JoinPath(path, "index.html");
  fd = ::open(served_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

std::string ReadFirstBytes(int fd, uint64_t size) {
  std::string bytes(static_cast<size_t>(std::min<uint64_t>(size, 512)), '\0');
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got =
        ::pread(fd, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(filled));
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace

HandlerResult Context::File(const std::string& path) {
  std::string served_path;
  struct stat info {};
  const int fd = OpenServedFile(path, served_path, info);
  if (fd < 0) return NotFoundError();
  // Closes the file on every way out unless the answer takes it over.
  auto close_file = [](int* descriptor) { ::close(*descriptor); };
  int owned_fd = fd;
  std::unique_ptr<int, decltype(close_file)> guard(&owned_fd, close_file);

  FileFacts file;
  file.name = std::string(helper::BaseName(served_path));
  file.size = static_cast<uint64_t>(info.st_size);
  file.modified_unix_seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  file.first_bytes = ReadFirstBytes(fd, file.size);
  RequestFacts facts;
  facts.method = request_.method;
  facts.header = [this](std::string_view name) { return request_.Header(name); };
  FileResponsePlan plan = PlanFileResponse(facts, file, [] { return helper::SecureRandomStr(30); });

  for (auto& [name, value] : plan.headers) response_.headers.Set(name, std::move(value));
  std::vector<BodyPiece> pieces;
  for (BodySegment& segment : plan.body) {
    pieces.push_back(
        {std::move(segment.literal), segment.from_file, segment.file_offset, segment.file_length});
  }
  WriteHeader(plan.status);
  if (pieces.empty()) return {};
  guard.release();
  response_.file = std::make_shared<FileSource>(fd, std::move(pieces));
  return {};
}

}  // namespace tolva::http
