// Multipart form reading: turns a multipart/form-data request body into its
// text values and its file parts, as the upload endpoints receive them.
//
// The reader follows RFC 2046 delimiters and RFC 7578 forms with the
// leniencies of common form readers (bare LF line ends, transport padding,
// backslash paths in quoted file names, RFC 2231 file names, quoted-printable
// parts). File parts that do not fit the memory budget are written to
// temporary files; the form owns them and removes them when it goes.
// ParseMultipartForm is thread-safe; a MultipartForm is not, but distinct
// forms may be used from distinct threads.
#ifndef TOLVA_HTTP_MULTIPART_H_
#define TOLVA_HTTP_MULTIPART_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "helper/error.h"

namespace tolva::http {

struct MultipartOptions {
  // Bytes of file content kept in memory; a file part that would take the
  // total beyond it is spilled to a temporary file instead.
  uint64_t max_memory = 32ull << 20;
  // Text values (and file contents kept in memory) may take this much beyond
  // max_memory before the form is refused with "multipart: message too
  // large", so that a form whose files filled max_memory still carries its
  // small fields.
  uint64_t extra_value_memory = 10ull << 20;
  // Where spilled parts go.
  std::string temp_dir = "/tmp";
  // File parts that need no transfer decoding are kept as views of the
  // request body, neither copied nor spilled, whatever their size: for a
  // caller that holds the body for as long as it uses the form (an upload
  // is then held in memory once). The budgets above then apply to decoded
  // parts only.
  bool file_parts_as_views = false;
};

// One file part of a form. Copyable, but a copy's spilled content lives only
// as long as the form that made it.
struct MultipartFile {
  std::string field_name;    // the part's form field name
  std::string file_name;     // the filename parameter exactly as sent (no base-name stripping)
  std::string content_type;  // the part's Content-Type header, "" when absent
  uint64_t size = 0;         // bytes of content, after any transfer decoding
  std::string data;          // the content, when copied into memory
  std::string_view view;     // the content, when kept as a view of the body
  std::string spill_path;    // the temporary file holding the content, when spilled

  bool in_memory() const { return spill_path.empty(); }
  // The content of a part in memory: the view, or else the copy.
  std::string_view memory_content() const { return view.data() != nullptr ? view : data; }

  // The whole content, from memory or from the temporary file. Fails when
  // the temporary file cannot be read (or has gone with its form).
  [[nodiscard]] Result<std::string> ReadAll() const;
};

// The parts of one form. Move-only: it owns the temporary files of its
// spilled parts and removes them when destroyed.
class MultipartForm {
 public:
  MultipartForm() = default;
  ~MultipartForm();
  MultipartForm(MultipartForm&& other) noexcept;
  MultipartForm& operator=(MultipartForm&& other) noexcept;
  MultipartForm(const MultipartForm&) = delete;
  MultipartForm& operator=(const MultipartForm&) = delete;

  // First value of a text field, or nullptr. Values keep their order of appearance.
  const std::string* Value(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& values() const { return values_; }

  // First file part with this field name, or nullptr.
  const MultipartFile* File(std::string_view name) const;

  // Hands the temporary file of a spilled part to the caller, who must
  // move or remove it: the form no longer removes it. Gives its path.
  std::string ReleaseSpillFile(const MultipartFile& file);
  const std::vector<MultipartFile>& files() const { return files_; }

 private:
  friend class MultipartReader;

  void RemoveTempFiles();

  std::vector<std::pair<std::string, std::string>> values_;
  std::vector<MultipartFile> files_;
  // Every temporary file created for this form, including one whose part
  // failed half-way, so that nothing is left behind on any way out.
  std::vector<std::string> temp_files_;
};

// Reads the form of a request whose Content-Type header value is
// `content_type`. Fails with kInvalidArgument when the header is not
// multipart/form-data with a boundary of 1 to 70 characters, when the body
// is malformed or when text values exceed the memory budget; with the
// host's error when a temporary file cannot be written. On failure no
// temporary file remains.
[[nodiscard]] Result<MultipartForm> ParseMultipartForm(std::string_view content_type,
                                                       std::string_view body,
                                                       const MultipartOptions& options = {});

}  // namespace tolva::http

#endif  // TOLVA_HTTP_MULTIPART_H_
