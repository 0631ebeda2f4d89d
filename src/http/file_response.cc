// Context::File: the file answer, planned by PlanFileResponse and streamed
// from the open file by the response writer.
#include <memory>

#include "helper/env.h"
#include "helper/path.h"
#include "helper/secure_random.h"
#include "http/context.h"
#include "http/file_response_plan.h"

namespace tolva::http {
namespace {

// Holds the file actually opened, its info, and its path; for a directory the path is its
// index.html, whose base name decides the content type.
struct OpenedFile {
  std::unique_ptr<helper::ReadableFile> file;
  helper::FileInfo info;
  std::string path;
};

// Opens `path` for reading; a directory gives its index.html instead. Fails
// when neither can be opened.
Result<OpenedFile> OpenServedFile(const std::string& path) {
  helper::Env& env = helper::CurrentEnv();
  OpenedFile opened{nullptr, {}, path};
  // Two attempts: the path itself, then its index.html. An open or info failure returns that error
  // at once, and an index.html that is itself a directory ends in NotFound.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Result<std::unique_ptr<helper::ReadableFile>> file = env.OpenForReading(opened.path);
    if (!file) return std::unexpected(file.error());
    Result<helper::FileInfo> info = (*file)->Info();
    if (!info) return std::unexpected(info.error());
    if (!info->is_directory) {
      opened.file = std::move(*file);
      opened.info = *info;
      return opened;
    }
    opened.path = helper::JoinPath(path, "index.html");
  }
  return std::unexpected(Error::NotFound("open " + opened.path + ": a directory"));
}

std::string ReadFirstBytes(helper::ReadableFile& file, uint64_t size) {
  // At most 512 bytes, for content sniffing; a read error or end of file stops early with what was
  // filled, possibly nothing, rather than failing.
  std::string bytes(static_cast<size_t>(std::min<uint64_t>(size, 512)), '\0');
  size_t filled = 0;
  while (filled < bytes.size()) {
    Result<size_t> got = file.ReadAt(filled, bytes.data() + filled, bytes.size() - filled);
    if (!got || *got == 0) break;
    filled += *got;
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace

HandlerResult Context::File(const std::string& path) {
  Result<OpenedFile> opened = OpenServedFile(path);
  // Every open failure, whatever its cause, is answered as not found.
  if (!opened) return NotFoundError();

  FileFacts file;
  file.name = std::string(helper::BaseName(opened->path));
  file.size = opened->info.size;
  file.modified_unix_seconds = opened->info.modified_unix_seconds;
  file.first_bytes = ReadFirstBytes(*opened->file, file.size);
  RequestFacts facts;
  facts.method = request_.method;
  facts.header = [this](std::string_view name) { return request_.Header(name); };
  // The boundary maker is only needed for a multipart answer; it yields a 30-character random
  // string.
  FileResponsePlan plan = PlanFileResponse(facts, file, [] { return helper::SecureRandomStr(30); });

  // Set replaces any header of the same name already on the response.
  for (auto& [name, value] : plan.headers) response_.headers.Set(name, std::move(value));
  WriteHeader(plan.status);
  // With no body to stream (HEAD, 304, 412, or an empty file), the file is closed here as `opened`
  // goes out of scope.
  if (plan.body.empty()) return {};
  // The file and the planned segments move into the response, which streams them later.
  response_.file = std::make_shared<FileSource>(std::move(opened->file), std::move(plan.body));
  return {};
}

}  // namespace tolva::http
