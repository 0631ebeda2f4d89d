// PictureUpload: the bytes of an uploaded picture as the upload holds them,
// in memory or in a file already on disk (a form part spilled to a
// temporary file), so that an import needs no further copy of them.
// A value type; the memory it names must outlive it.
#ifndef TOLVA_MODEL_PICTURE_UPLOAD_H_
#define TOLVA_MODEL_PICTURE_UPLOAD_H_

#include <string>
#include <string_view>
#include <utility>

namespace tolva::model {

class PictureUpload {
 public:
  // Bytes held in memory by the caller.
  static PictureUpload InMemory(std::string_view bytes) { return PictureUpload(bytes, {}); }

  // A file that the import takes over: it is moved into the image's
  // directory when it can be (the same file system), copied otherwise, and
  // in every case gone when the import returns.
  static PictureUpload InFile(std::string path) { return PictureUpload({}, std::move(path)); }

  bool in_memory() const { return file_path_.empty(); }
  std::string_view bytes() const { return bytes_; }
  const std::string& file_path() const { return file_path_; }

 private:
  PictureUpload(std::string_view bytes, std::string file_path)
      : bytes_(bytes), file_path_(std::move(file_path)) {}

  std::string_view bytes_;
  std::string file_path_;
};

}  // namespace tolva::model

#endif  // TOLVA_MODEL_PICTURE_UPLOAD_H_
