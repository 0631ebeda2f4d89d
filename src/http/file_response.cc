// Context::File: the file answer, planned by PlanFileResponse and streamed
// from the open file by the response writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "helper/path.h"
#include "helper/secure_random.h"
#include "helper/unique_fd.h"
#include "http/context.h"
#include "http/file_response_plan.h"

namespace tolva::http {
namespace {

// Opens `path` for reading; a directory gives its index.html instead. An
// invalid descriptor when neither can be opened.
helper::UniqueFd OpenServedFile(const std::string& path, std::string& served_path,
                                struct stat& info) {
  helper::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd || ::fstat(fd.get(), &info) != 0) return {};
  served_path = path;
  if (!S_ISDIR(info.st_mode)) return fd;
  served_path = helper::JoinPath(path, "index.html");
  fd.reset(::open(served_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd || ::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) return {};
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
  helper::UniqueFd fd = OpenServedFile(path, served_path, info);
  if (!fd) return NotFoundError();

  FileFacts file;
  file.name = std::string(helper::BaseName(served_path));
  file.size = static_cast<uint64_t>(info.st_size);
  file.modified_unix_seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  file.first_bytes = ReadFirstBytes(fd.get(), file.size);
  RequestFacts facts;
  facts.method = request_.method;
  facts.header = [this](std::string_view name) { return request_.Header(name); };
  FileResponsePlan plan = PlanFileResponse(facts, file, [] { return helper::SecureRandomStr(30); });

  for (auto& [name, value] : plan.headers) response_.headers.Set(name, std::move(value));
  WriteHeader(plan.status);
  if (plan.body.empty()) return {};
  response_.file = std::make_shared<FileSource>(std::move(fd), std::move(plan.body));
  return {};
}

}  // namespace tolva::http
