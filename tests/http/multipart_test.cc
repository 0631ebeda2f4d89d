#include "http/multipart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/env.h"
#include "support/test_env.h"

namespace tolva::http {
namespace {

constexpr std::string_view kType = "multipart/form-data; boundary=Bnd";

// A part with the given header lines and content, CRLF line ends, opened by
// the delimiter of boundary "Bnd".
std::string Part(std::string_view headers, std::string_view content) {
  return "--Bnd\r\n" + std::string(headers) + "\r\n\r\n" + std::string(content) + "\r\n";
}

std::string TextPart(std::string_view name, std::string_view content) {
  return Part("Content-Disposition: form-data; name=\"" + std::string(name) + "\"", content);
}

std::string FilePart(std::string_view name, std::string_view file_name, std::string_view content) {
  return Part("Content-Disposition: form-data; name=\"" + std::string(name) + "\"; filename=\"" +
                  std::string(file_name) + "\"\r\nContent-Type: application/octet-stream",
              content);
}

constexpr std::string_view kClose = "--Bnd--\r\n";

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().string());
  }
  return names;
}

TEST(Multipart, ReadsTextFieldsAndFiles) {
  // Binary content with line breaks, NUL, and near misses of the delimiter:
  // a longer word, a single dash, a bare LF before it, and text mid-line.
  constexpr char kBinary[] = "\x00\x01\xfe\xff\r\n--BndX\r\n--Bnd-x\r\n\n--Bnd\r\nx--Bnd--\r\n\r\n";
  const std::string binary(kBinary, sizeof kBinary - 1);
  const std::string body =
      TextPart("author", "山田") + TextPart("memo", "line1\r\nline2") +
      Part(
          "Content-Disposition: form-data; name=\"image\"; filename=\"写真 1.png\"\r\n"
          "Content-Type: image/png",
          binary) +
      Part("content-disposition: FORM-DATA; NAME=tags", "a,,b,") +
      Part(
          "Content-Disposition: form-data; name=\"image\"; filename=\"second.jpg\"\r\n"
          "CONTENT-TYPE:   image/jpeg  ",
          "") +
      Part(
          "Content-Disposition: form-data; name=\"doc\"; filename=\"fallback.txt\"; "
          "filename*=UTF-8''%E6%97%A5%E6%9C%AC.txt",
          "日本") +
      TextPart("author", "second author") + std::string(kClose);

  const auto form = ParseMultipartForm(kType, body);
  ASSERT_TRUE(form.has_value()) << form.error().message();

  const std::vector<std::pair<std::string, std::string>> expected_values = {
      {"author", "山田"},
      {"memo", "line1\r\nline2"},
      {"tags", "a,,b,"},
      {"author", "second author"}};
  EXPECT_EQ(form->values(), expected_values);
  ASSERT_NE(form->Value("author"), nullptr);
  EXPECT_EQ(*form->Value("author"), "山田");
  EXPECT_EQ(form->Value("Author"), nullptr);
  EXPECT_EQ(form->Value("image"), nullptr);

  struct {
    std::string field_name, file_name, content_type, content;
  } expected_files[] = {
      {"image", "写真 1.png", "image/png", binary},
      {"image", "second.jpg", "image/jpeg", ""},
      {"doc", "日本.txt", "", "日本"},
  };
  ASSERT_EQ(form->files().size(), std::size(expected_files));
  for (size_t i = 0; i < std::size(expected_files); ++i) {
    SCOPED_TRACE(expected_files[i].file_name);
    const MultipartFile& file = form->files()[i];
    EXPECT_EQ(file.field_name, expected_files[i].field_name);
    EXPECT_EQ(file.file_name, expected_files[i].file_name);
    EXPECT_EQ(file.content_type, expected_files[i].content_type);
    EXPECT_EQ(file.size, expected_files[i].content.size());
    EXPECT_TRUE(file.in_memory());
    const auto content = file.ReadAll();
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(*content, expected_files[i].content);
  }
  EXPECT_EQ(form->File("image"), &form->files()[0]);
  EXPECT_EQ(form->File("author"), nullptr);
}

// Every case carries the text field a=1 and the file f holding "x", a line
// break and "y".
TEST(Multipart, AcceptsDelimiterAndHeaderVariants) {
  const std::string standard =
      TextPart("a", "1") + FilePart("f", "f.bin", "x\r\ny") + std::string(kClose);
  const struct {
    const char* label;
    std::string content_type;
    std::string body;
    std::string file_content;
  } cases[] = {
      {"standard", std::string(kType), standard, "x\r\ny"},
      {"bare LF line ends", std::string(kType),
       "--Bnd\nContent-Disposition: form-data; name=\"a\"\n\n1\n"
       "--Bnd\nContent-Disposition: form-data; name=\"f\"; filename=\"f.bin\"\n\nx\ny\n--Bnd--\n",
       "x\ny"},
      {"preamble and epilogue", std::string(kType),
       "This is the preamble.\r\n--Bnd is not a delimiter\r\n--Bnd--x\r\n" + standard +
           "epilogue --Bnd\r\nContent-Disposition: form-data; name=\"late\"\r\n\r\nz\r\n",
       "x\r\ny"},
      {"transport padding", std::string(kType),
       "--Bnd \t\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
       "--Bnd\t\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f.bin\"\r\n\r\nx\r\ny"
       "\r\n--Bnd--  \t",
       "x\r\ny"},
      {"close delimiter at the very end", std::string(kType),
       standard.substr(0, standard.size() - 2), "x\r\ny"},
      {"quoted boundary with special characters", "multipart/form-data; boundary=\"a:b=c?d (e)\"",
       "--a:b=c?d (e)\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
       "--a:b=c?d (e)\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f.bin\"\r\n\r\n"
       "x\r\ny\r\n--a:b=c?d (e)--\r\n",
       "x\r\ny"},
      {"media type and parameter names in any case",
       " Multipart/Form-Data ; Charset=utf-8;BOUNDARY=Bnd;", standard, "x\r\ny"},
      {"folded header line", std::string(kType),
       "--Bnd\r\nContent-Disposition: form-data;\r\n\tname=\"a\"\r\n\r\n1\r\n"
       "--Bnd\r\nContent-Disposition: form-data;\r\n  name=\"f\";\r\n filename=\"f.bin\"\r\n"
       "\r\nx\r\ny\r\n--Bnd--\r\n",
       "x\r\ny"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto form = ParseMultipartForm(c.content_type, c.body);
    ASSERT_TRUE(form.has_value()) << form.error().message();
    ASSERT_EQ(form->values().size(), 1u);
    ASSERT_NE(form->Value("a"), nullptr);
    EXPECT_EQ(*form->Value("a"), "1");
    ASSERT_EQ(form->files().size(), 1u);
    EXPECT_EQ(form->files()[0].file_name, "f.bin");
    EXPECT_EQ(form->files()[0].data, c.file_content);
  }
}

TEST(Multipart, TakesFileNameParameterAsSent) {
  const struct {
    const char* parameters;
    const char* file_name;
  } cases[] = {
      {"filename=\"plain.png\"", "plain.png"},
      {"filename=token.png", "token.png"},
      {"filename=\"a\\\"b\\\\c.png\"", "a\"b\\c.png"},
      {"filename=\"C:\\Users\\me\\x.png\"", "C:\\Users\\me\\x.png"},
      {"filename=\"../../etc/passwd\"", "../../etc/passwd"},
      {"filename=\"日本語 ファイル.png\"", "日本語 ファイル.png"},
      {"filename*=UTF-8''%E5%86%99%E7%9C%9F.png; filename=\"fallback.png\"", "写真.png"},
      {"filename=\"fallback.png\"; filename*=utf-8'ja'%e5%86%99.png", "写.png"},
      {"filename*=ISO-8859-1''caf%E9.png; filename=\"cafe.png\"", "cafe.png"},
      {"filename*=UTF-8''bad%zz.png; filename=\"ok.png\"", "ok.png"},
      {"filename*0=\"part1-\"; filename*1=\"part2.png\"", "part1-part2.png"},
      {"filename*0*=UTF-8''%E5%86%99; filename*1=\".png\"", "写.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters);
    const std::string body =
        Part(std::string("Content-Disposition: form-data; name=\"f\"; ") + c.parameters, "data") +
        std::string(kClose);
    const auto form = ParseMultipartForm(kType, body);
    ASSERT_TRUE(form.has_value()) << form.error().message();
    ASSERT_NE(form->File("f"), nullptr);
    EXPECT_EQ(form->File("f")->file_name, c.file_name);
    EXPECT_TRUE(form->values().empty());
  }
}

// A part is a text value without a file name, and skipped altogether when it
// is not a named form-data field; the parts after it are still read.
TEST(Multipart, SkipsPartsThatAreNotNamedFields) {
  const struct {
    const char* headers;
    bool is_value;
  } cases[] = {
      {"Content-Disposition: form-data; name=\"f\"; filename=\"\"", true},
      {"Content-Disposition: form-data; name=\"f\"", true},
      {"Content-Type: text/plain", false},
      {"Content-Disposition: form-data; filename=\"a.png\"", false},
      {"Content-Disposition: form-data; name=\"\"; filename=\"a.png\"", false},
      {"Content-Disposition: attachment; name=\"f\"; filename=\"a.png\"", false},
      {"Content-Disposition: form-data; name=\"f\"; filename=日本.png", false},
      {"Content-Disposition: form-data; name=\"f\"; name=\"g\"", false},
      {"Content-Disposition: form-data/x; name=\"f\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    const std::string body = Part(c.headers, "v") + TextPart("z", "after") + std::string(kClose);
    const auto form = ParseMultipartForm(kType, body);
    ASSERT_TRUE(form.has_value()) << form.error().message();
    EXPECT_TRUE(form->files().empty());
    ASSERT_NE(form->Value("z"), nullptr);
    EXPECT_EQ(*form->Value("z"), "after");
    EXPECT_EQ(form->values().size(), c.is_value ? 2u : 1u);
    if (c.is_value) {
      ASSERT_NE(form->Value("f"), nullptr);
      EXPECT_EQ(*form->Value("f"), "v");
    }
  }
}

TEST(Multipart, CloseDelimiterAloneGivesEmptyForm) {
  const auto form = ParseMultipartForm(kType, "preamble\r\n--Bnd--\r\n");
  ASSERT_TRUE(form.has_value()) << form.error().message();
  EXPECT_TRUE(form->values().empty());
  EXPECT_TRUE(form->files().empty());
}

TEST(Multipart, DecodesQuotedPrintableParts) {
  const std::string value_headers =
      "Content-Disposition: form-data; name=\"memo\"\r\n"
      "Content-Transfer-Encoding: Quoted-Printable";
  const std::string file_headers =
      "Content-Disposition: form-data; name=\"f\"; filename=\"q.txt\"\r\n"
      "Content-Transfer-Encoding: quoted-printable";
  const std::string body = Part(value_headers, "caf=C3=A9 =\r\nsoft   \r\n=3D=3d x=ZZ a=") +
                           Part(file_headers, "=E6=97=A5=\nline\n") + std::string(kClose);
  const auto form = ParseMultipartForm(kType, body);
  ASSERT_TRUE(form.has_value()) << form.error().message();
  ASSERT_NE(form->Value("memo"), nullptr);
  EXPECT_EQ(*form->Value("memo"), "café soft\r\n== x=ZZ a");
  ASSERT_NE(form->File("f"), nullptr);
  EXPECT_EQ(form->File("f")->data, "日line\n");
  EXPECT_EQ(form->File("f")->size, 8u);
}

TEST(Multipart, SpillsFilesBeyondMaxMemoryAndRemovesThem) {
  testing::TempDir dir;
  MultipartOptions options;
  options.max_memory = 1024;
  options.temp_dir = dir.path();
  const std::string small(600, 's'), big(2000, 'b'), mid(500, 'm'), tiny(424, 't');
  const std::string body = FilePart("small", "s", small) + FilePart("big", "b", big) +
                           FilePart("mid", "m", mid) + FilePart("tiny", "t", tiny) +
                           std::string(kClose);

  std::optional<MultipartForm> kept;
  {
    auto form = ParseMultipartForm(kType, body, options);
    ASSERT_TRUE(form.has_value()) << form.error().message();
    // Running total of in-memory files: 600, then 600 + 2000 and 600 + 500
    // would pass 1024 and spill, 600 + 424 fits exactly.
    const bool expected_in_memory[] = {true, false, false, true};
    const std::string* expected_content[] = {&small, &big, &mid, &tiny};
    ASSERT_EQ(form->files().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      const MultipartFile& file = form->files()[i];
      SCOPED_TRACE(file.field_name);
      EXPECT_EQ(file.in_memory(), expected_in_memory[i]);
      EXPECT_EQ(file.size, expected_content[i]->size());
      const auto content = file.ReadAll();
      ASSERT_TRUE(content.has_value()) << content.error().message();
      EXPECT_EQ(*content, *expected_content[i]);
      if (!file.in_memory()) {
        EXPECT_TRUE(file.data.empty());
        EXPECT_EQ(std::filesystem::path(file.spill_path).parent_path(), dir.path());
        EXPECT_EQ(testing::FileMode(file.spill_path), 0600);
      }
    }
    EXPECT_EQ(FilesIn(dir.path()).size(), 2u);
    kept = std::move(*form);  // the moved-from form must not take the files with it
  }
  EXPECT_EQ(FilesIn(dir.path()).size(), 2u);
  ASSERT_TRUE(kept->File("big")->ReadAll().has_value());
  kept.reset();
  EXPECT_TRUE(FilesIn(dir.path()).empty());
}

// An Env whose files fail on their first write, as on a full disk.
class FullDiskEnv : public helper::EnvWrapper {
 public:
  FullDiskEnv() : EnvWrapper(helper::PosixEnv()) {}
  Result<std::unique_ptr<helper::WritableFile>> NewExclusiveFile(const std::string& path,
                                                                 mode_t mode) override {
    auto file = target().NewExclusiveFile(path, mode);
    if (!file) return file;
    return std::make_unique<FullFile>(std::move(*file));
  }

 private:
  class FullFile : public helper::WritableFile {
   public:
    explicit FullFile(std::unique_ptr<helper::WritableFile> file) : file_(std::move(file)) {}
    Status Append(std::string_view) override {
      return std::unexpected(Error::IOError("write: No space left on device"));
    }
    Status Sync() override { return file_->Sync(); }
    Status Close() override { return file_->Close(); }

   private:
    std::unique_ptr<helper::WritableFile> file_;
  };
};

TEST(Multipart, KeepsUndecodedFilePartsAsViewsOfTheBodyWhenAsked) {
  testing::TempDir dir;
  MultipartOptions options;
  options.max_memory = 1024;
  options.temp_dir = dir.path();
  options.file_parts_as_views = true;
  const std::string big(5000, 'b');
  const std::string body =
      FilePart("big", "b", big) +
      Part("Content-Disposition: form-data; name=\"qp\"; filename=\"q\"\r\n"
           "Content-Transfer-Encoding: quoted-printable",
           "a=3Db") +
      std::string(kClose);
  auto form = ParseMultipartForm(kType, body, options);
  ASSERT_TRUE(form.has_value()) << form.error().message();
  const MultipartFile* viewed = form->File("big");
  ASSERT_NE(viewed, nullptr);
  EXPECT_TRUE(viewed->in_memory()) << "beyond max_memory, but not spilled";
  EXPECT_EQ(viewed->memory_content(), big);
  EXPECT_TRUE(viewed->memory_content().data() >= body.data() &&
              viewed->memory_content().data() < body.data() + body.size())
      << "a view of the body, not a copy";
  const MultipartFile* decoded = form->File("qp");
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->memory_content(), "a=b") << "a decoded part is copied";
  EXPECT_TRUE(FilesIn(dir.path()).empty());
}

TEST(Multipart, RemovesTempFilesWhenParsingFails) {
  const std::string spilled = FilePart("big", "b", std::string(3000, 'b'));
  const struct {
    const char* label;
    std::string body;
    const char* message;
  } cases[] = {
      {"truncated after a spilled part", spilled + "--Bnd\r\nContent-Disposition: form-data",
       "multipart: unexpected EOF in part headers"},
      {"too large value after a spilled part",
       spilled + TextPart("v", std::string(2000, 'v')) + std::string(kClose),
       "multipart: message too large"},
      {"no delimiter after the second part", spilled + spilled,
       "multipart: unexpected EOF in part body"},
  };
  testing::TempDir dir;
  MultipartOptions options;
  options.max_memory = 1024;
  options.extra_value_memory = 0;
  options.temp_dir = dir.path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto form = ParseMultipartForm(kType, c.body, options);
    ASSERT_FALSE(form.has_value());
    EXPECT_EQ(form.error().code(), ErrorCode::kInvalidArgument);
    EXPECT_EQ(form.error().message(), c.message);
    EXPECT_TRUE(FilesIn(dir.path()).empty());
  }

  FullDiskEnv full_disk;
  helper::ScopedEnvOverride use_full_disk(full_disk);
  const auto form = ParseMultipartForm(kType, spilled + std::string(kClose), options);
  ASSERT_FALSE(form.has_value());
  EXPECT_EQ(form.error().code(), ErrorCode::kIOError);
  EXPECT_TRUE(FilesIn(dir.path()).empty());

  options.temp_dir = dir.Join("missing");
  const auto no_dir = ParseMultipartForm(kType, spilled + std::string(kClose), options);
  ASSERT_FALSE(no_dir.has_value());
  EXPECT_EQ(no_dir.error().code(), ErrorCode::kNotFound);
}

TEST(Multipart, LimitsMemoryOfTextValues) {
  testing::TempDir dir;
  const struct {
    const char* label;
    uint64_t extra_value_memory;
    std::string body;
    bool fits;
  } cases[] = {
      {"value of exactly max_memory", 0, TextPart("v", std::string(1024, 'v')), true},
      {"value one byte over", 0, TextPart("v", std::string(1025, 'v')), false},
      {"values together over", 0,
       TextPart("v", std::string(600, 'v')) + TextPart("w", std::string(425, 'w')), false},
      {"in-memory file then value", 0,
       FilePart("f", "f", std::string(1000, 'f')) + TextPart("v", std::string(25, 'v')), false},
      {"spilled file does not count", 0,
       FilePart("f", "f", std::string(5000, 'f')) + TextPart("v", std::string(1024, 'v')), true},
      {"allowance beyond max_memory", 1024, TextPart("v", std::string(2048, 'v')), true},
      {"allowance exceeded", 1024, TextPart("v", std::string(2049, 'v')), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MultipartOptions options;
    options.max_memory = 1024;
    options.extra_value_memory = c.extra_value_memory;
    options.temp_dir = dir.path();
    const auto form = ParseMultipartForm(kType, c.body + std::string(kClose), options);
    if (c.fits) {
      EXPECT_TRUE(form.has_value()) << form.error().message();
    } else {
      ASSERT_FALSE(form.has_value());
      EXPECT_EQ(form.error().message(), "multipart: message too large");
    }
  }
}

TEST(Multipart, RejectsMalformedInput) {
  const std::string a = TextPart("a", "1");
  const struct {
    const char* label;
    std::string content_type;
    std::string body;
    std::string message;
  } cases[] = {
      {"no content type", "", a,
       "request Content-Type isn't multipart/form-data: mime: no media type"},
      {"other media type", "application/json; boundary=Bnd", a,
       "request Content-Type isn't multipart/form-data"},
      {"other multipart type", "multipart/mixed; boundary=Bnd", a,
       "request Content-Type isn't multipart/form-data"},
      {"broken media type", "multipart/; boundary=Bnd", a,
       "request Content-Type isn't multipart/form-data: mime: expected token after slash"},
      {"no boundary", "multipart/form-data", a, "no multipart boundary param in Content-Type"},
      {"boundary without value", "multipart/form-data; boundary=", a,
       "request Content-Type isn't multipart/form-data: mime: invalid media parameter"},
      {"unterminated quoted boundary", "multipart/form-data; boundary=\"Bnd", a,
       "request Content-Type isn't multipart/form-data: mime: invalid media parameter"},
      {"two boundaries", "multipart/form-data; boundary=a; boundary=b", a,
       "request Content-Type isn't multipart/form-data: mime: duplicate parameter name"},
      {"empty boundary", "multipart/form-data; boundary=\"\"", a, "multipart: boundary is empty"},
      {"boundary of 71 characters", "multipart/form-data; boundary=" + std::string(71, 'b'), a,
       "multipart: boundary is longer than 70 characters"},
      {"empty body", std::string(kType), "", "multipart: NextPart: EOF"},
      {"garbage", std::string(kType), std::string("\0\xff garbage\r\n--Bn", 16),
       "multipart: NextPart: EOF"},
      {"close delimiter with bare LF in a CRLF body", std::string(kType), a + "--Bnd--\n",
       "multipart: expecting a new Part; got line \"--Bnd--\\n\""},
      {"truncated part body", std::string(kType),
       "--Bnd\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nhal",
       "multipart: unexpected EOF in part body"},
      {"truncated headers", std::string(kType), "--Bnd\r\nContent-Disposition: form-da",
       "multipart: unexpected EOF in part headers"},
      {"no delimiter after the last part", std::string(kType), a,
       "multipart: unexpected EOF in part body"},
      {"delimiter without line end at the end", std::string(kType), a + "--Bnd",
       "multipart: NextPart: EOF"},
      {"delimiter then nothing", std::string(kType), a + "--Bnd\r\n",
       "multipart: unexpected EOF in part headers"},
      {"headers without blank line", std::string(kType),
       "--Bnd\r\nContent-Disposition: form-data; name=\"a\"\r\nvalue\r\n--Bnd--\r\n",
       "malformed MIME header: missing colon: \"value\""},
      {"header block starting with a space", std::string(kType),
       "--Bnd\r\n Content-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--Bnd--\r\n",
       "malformed MIME header initial line: \" Content-Disposition: form-data; name=\\\"a\\\"\""},
      {"control byte in a header value", std::string(kType),
       std::string("--Bnd\r\nContent-Type: a\x01\r\n\r\n1\r\n--Bnd--\r\n"),
       "malformed MIME header line: \"Content-Type: a\\x01\""},
      {"header without name", std::string(kType), "--Bnd\r\n: x\r\n\r\n1\r\n--Bnd--\r\n",
       "malformed MIME header line: \": x\""},
      {"garbage after a delimiter", std::string(kType), a + "--Bnd junk\r\n--Bnd--\r\n",
       "multipart: expecting a new Part; got line \"--Bnd junk\\r\\n\""},
      {"garbage after the close delimiter", std::string(kType), a + "--Bnd--junk\r\n",
       "multipart: expecting a new Part; got line \"--Bnd--junk\\r\\n\""},
      {"quoted-printable control byte", std::string(kType),
       Part("Content-Disposition: form-data; name=\"a\"\r\nContent-Transfer-Encoding: "
            "quoted-printable",
            "a\x02") +
           "--Bnd--\r\n",
       "quotedprintable: invalid unescaped byte 0x02 in body"},
      {"quoted-printable text after soft break", std::string(kType),
       Part("Content-Disposition: form-data; name=\"a\"\r\nContent-Transfer-Encoding: "
            "quoted-printable",
            "a= \r\nb") +
           "--Bnd--\r\n",
       "quotedprintable: invalid bytes after =: \" \\r\\n\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto form = ParseMultipartForm(c.content_type, c.body);
    ASSERT_FALSE(form.has_value());
    EXPECT_EQ(form.error().code(), ErrorCode::kInvalidArgument);
    EXPECT_EQ(form.error().message(), c.message);
  }
}

}  // namespace
}  // namespace tolva::http
