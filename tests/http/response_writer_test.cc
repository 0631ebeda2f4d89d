#include "http/response_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace tolva::http {
namespace {

constexpr int64_t kNow = 1700000000;
constexpr const char* kDate = "Date: Tue, 14 Nov 2023 22:13:20 GMT\r\n";

struct Written {
  Status status;
  std::string bytes;
  int calls = 0;
};

Written Write(Response& response, WriteOptions options = {}) {
  options.now_unix_seconds = kNow;
  Written written;
  written.status = WriteResponse(response, options, [&](std::string_view bytes) -> Status {
    ++written.calls;
    written.bytes += bytes;
    return OkStatus();
  });
  return written;
}

Response JsonResponse(unsigned status, std::string body) {
  Response response;
  response.status = status;
  response.headers.Set("Content-Type", "application/json; charset=UTF-8");
  response.headers.Add("Vary", "Accept-Encoding");
  response.headers.Add("Vary", "Origin");
  response.headers.Set("Access-Control-Allow-Origin", "*");
  response.body = std::move(body);
  response.committed = true;
  return response;
}

// Splits the bytes at the end of the head; the head keeps its blank line.
std::pair<std::string, std::string> SplitHead(const std::string& bytes) {
  const size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return {bytes, ""};
  return {bytes.substr(0, end + 4), bytes.substr(end + 4)};
}

// Undoes chunked framing strictly: every chunk has a hex size line and a
// CRLF after its data, the last chunk is "0" with nothing after it.
::testing::AssertionResult Dechunk(std::string_view framed, std::string& data, int& chunks) {
  data.clear();
  chunks = 0;
  for (;;) {
    const size_t line_end = framed.find("\r\n");
    if (line_end == std::string_view::npos || line_end == 0) {
      return ::testing::AssertionFailure() << "bad chunk size line";
    }
    const std::string size_text(framed.substr(0, line_end));
    if (size_text.find_first_not_of("0123456789abcdef") != std::string::npos) {
      return ::testing::AssertionFailure() << "bad chunk size " << size_text;
    }
    const size_t size = std::stoul(size_text, nullptr, 16);
    framed.remove_prefix(line_end + 2);
    if (size == 0) {
      if (framed != "\r\n") return ::testing::AssertionFailure() << "bad end of chunks";
      return ::testing::AssertionSuccess();
    }
    if (framed.size() < size + 2 || framed.substr(size, 2) != "\r\n") {
      return ::testing::AssertionFailure() << "chunk " << chunks << " is cut short";
    }
    data += framed.substr(0, size);
    framed.remove_prefix(size + 2);
    ++chunks;
  }
}

// Inflates one whole gzip stream; fails on anything after its end.
::testing::AssertionResult Gunzip(std::string_view compressed, std::string& plain) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return ::testing::AssertionFailure() << "init";
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  plain.clear();
  int rc = Z_OK;
  char buffer[16384];
  while (rc == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    rc = inflate(&stream, Z_NO_FLUSH);
    plain.append(buffer, sizeof buffer - stream.avail_out);
  }
  const uInt left = stream.avail_in;
  inflateEnd(&stream);
  if (rc != Z_STREAM_END) return ::testing::AssertionFailure() << "inflate: " << rc;
  if (left != 0) return ::testing::AssertionFailure() << left << " bytes after the stream";
  return ::testing::AssertionSuccess();
}

std::string RandomBytes(size_t size) {
  std::mt19937 random(42);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST(WriteResponse, PlainAnswerBytes) {
  Response response = JsonResponse(200, "{\"version\":\"0.0.6\"}\n");
  const Written written = Write(response);
  ASSERT_TRUE(written.status);
  EXPECT_EQ(written.bytes, std::string("HTTP/1.1 200 OK\r\n"
                                       "Access-Control-Allow-Origin: *\r\n"
                                       "Content-Type: application/json; charset=UTF-8\r\n"
                                       "Vary: Accept-Encoding\r\n"
                                       "Vary: Origin\r\n") +
                               kDate +
                               "Content-Length: 20\r\n"
                               "\r\n"
                               "{\"version\":\"0.0.6\"}\n");
}

TEST(WriteResponse, GzipAnswerIsChunkedWithoutLength) {
  const std::string body = "{\"version\":\"0.0.6\"}\n";
  Response response = JsonResponse(200, body);
  response.headers.Set("Content-Encoding", "gzip");
  response.headers.Set("Content-Length", "20");  // a length set earlier goes
  response.gzip = true;
  const Written written = Write(response);
  ASSERT_TRUE(written.status);

  const auto [head, framed] = SplitHead(written.bytes);
  EXPECT_EQ(head, std::string("HTTP/1.1 200 OK\r\n"
                              "Access-Control-Allow-Origin: *\r\n"
                              "Content-Encoding: gzip\r\n"
                              "Content-Type: application/json; charset=UTF-8\r\n"
                              "Vary: Accept-Encoding\r\n"
                              "Vary: Origin\r\n") +
                      kDate +
                      "Transfer-Encoding: chunked\r\n"
                      "\r\n");
  std::string compressed;
  int chunks = 0;
  ASSERT_TRUE(Dechunk(framed, compressed, chunks));
  EXPECT_EQ(chunks, 1);
  // The gzip header: no file name or other extras, time 0, system unknown.
  ASSERT_GE(compressed.size(), 10u);
  EXPECT_EQ(compressed.substr(0, 3), "\x1F\x8B\x08");
  EXPECT_EQ(compressed[3], '\0');
  EXPECT_EQ(compressed.substr(4, 4), std::string(4, '\0'));
  EXPECT_EQ(static_cast<uint8_t>(compressed[9]), 255);
  std::string plain;
  ASSERT_TRUE(Gunzip(compressed, plain));
  EXPECT_EQ(plain, body);
}

TEST(WriteResponse, LargeGzipBodyGoesInSeveralChunks) {
  const std::string body = RandomBytes(300 * 1024);  // incompressible
  Response response;
  response.headers.Set("Content-Type", "application/octet-stream");
  response.headers.Set("Content-Encoding", "gzip");
  response.gzip = true;
  response.body = body;
  const Written written = Write(response);
  ASSERT_TRUE(written.status);
  const auto [head, framed] = SplitHead(written.bytes);
  EXPECT_EQ(head.find("Content-Length"), std::string::npos);
  std::string compressed;
  int chunks = 0;
  ASSERT_TRUE(Dechunk(framed, compressed, chunks));
  EXPECT_GT(chunks, 1);
  std::string plain;
  ASSERT_TRUE(Gunzip(compressed, plain));
  EXPECT_EQ(plain, body);
}

// HTTP/1.0 has no chunks: the compressed body ends with the connection.
TEST(WriteResponse, GzipOnHttp10IsUnframedAndCloses) {
  const std::string body = "{\"name\":\"x\"}\n";
  Response response = JsonResponse(200, body);
  response.headers.Set("Content-Encoding", "gzip");
  response.gzip = true;
  const Written written = Write(response, {.keep_alive = false, .version = 10});
  ASSERT_TRUE(written.status);
  const auto [head, compressed] = SplitHead(written.bytes);
  EXPECT_EQ(head, std::string("HTTP/1.0 200 OK\r\n"
                              "Access-Control-Allow-Origin: *\r\n"
                              "Content-Encoding: gzip\r\n"
                              "Content-Type: application/json; charset=UTF-8\r\n"
                              "Vary: Accept-Encoding\r\n"
                              "Vary: Origin\r\n") +
                      kDate +
                      "Connection: close\r\n"
                      "\r\n");
  std::string plain;
  ASSERT_TRUE(Gunzip(compressed, plain));
  EXPECT_EQ(plain, body);
}

TEST(WriteResponse, HeadSendsTheHeadOnly) {
  Response plain = JsonResponse(405, "{\"message\":\"Method Not Allowed\"}\n");
  Written written = Write(plain, {.head_request = true});
  ASSERT_TRUE(written.status);
  EXPECT_EQ(written.bytes, std::string("HTTP/1.1 405 Method Not Allowed\r\n"
                                       "Access-Control-Allow-Origin: *\r\n"
                                       "Content-Type: application/json; charset=UTF-8\r\n"
                                       "Vary: Accept-Encoding\r\n"
                                       "Vary: Origin\r\n") +
                               kDate + "Content-Length: 33\r\n\r\n");

  Response compressed = JsonResponse(200, "{}\n");
  compressed.headers.Set("Content-Encoding", "gzip");
  compressed.gzip = true;
  written = Write(compressed, {.head_request = true});
  ASSERT_TRUE(written.status);
  const auto [head, rest] = SplitHead(written.bytes);
  EXPECT_EQ(rest, "");
  EXPECT_EQ(head.find("Content-Length"), std::string::npos);
}

TEST(WriteResponse, NoContentHasNeitherLengthNorBody) {
  for (unsigned status : {204u, 304u}) {
    SCOPED_TRACE(status);
    Response response;
    response.status = status;
    response.headers.Set("Access-Control-Allow-Origin", "*");
    response.body = "stray";
    const Written written = Write(response);
    ASSERT_TRUE(written.status);
    EXPECT_EQ(written.bytes, "HTTP/1.1 " + std::to_string(status) + " " +
                                 std::string(ReasonPhrase(status)) +
                                 "\r\nAccess-Control-Allow-Origin: *\r\n" + kDate + "\r\n");
  }
}

TEST(WriteResponse, ConnectionHeaderFollowsKeepAliveAndVersion) {
  static const struct {
    unsigned version;
    bool keep_alive;
    const char* status_line;
    const char* connection;
  } kCases[] = {
      {11, true, "HTTP/1.1 200 OK\r\n", ""},
      {11, false, "HTTP/1.1 200 OK\r\n", "Connection: close\r\n"},
      {10, true, "HTTP/1.0 200 OK\r\n", "Connection: keep-alive\r\n"},
      {10, false, "HTTP/1.0 200 OK\r\n", "Connection: close\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.version) + (c.keep_alive ? " keep-alive" : " close"));
    Response response;
    response.headers.Set("Content-Type", "text/plain; charset=utf-8");
    response.body = "ok";
    const Written written = Write(response, {.keep_alive = c.keep_alive, .version = c.version});
    ASSERT_TRUE(written.status);
    EXPECT_EQ(written.bytes, std::string(c.status_line) +
                                 "Content-Type: text/plain; charset=utf-8\r\n" + kDate +
                                 "Content-Length: 2\r\n" + c.connection + "\r\nok");
  }
}

TEST(WriteResponse, GzipBodyWithoutTypeIsSniffed) {
  Response response;
  response.headers.Add("Vary", "Accept-Encoding");
  response.headers.Set("Content-Encoding", "gzip");
  response.gzip = true;
  response.body = "<!DOCTYPE html><html><body>hi</body></html>";
  const Written written = Write(response);
  ASSERT_TRUE(written.status);
  const auto [head, framed] = SplitHead(written.bytes);
  EXPECT_EQ(head, std::string("HTTP/1.1 200 OK\r\n"
                              "Content-Encoding: gzip\r\n"
                              "Content-Type: text/html; charset=utf-8\r\n"
                              "Vary: Accept-Encoding\r\n") +
                      kDate + "Transfer-Encoding: chunked\r\n\r\n");
}

class FileBodyTest : public ::testing::Test {
 protected:
  // A file answer: a literal piece, then bytes 2..6 of the file "0123456789".
  std::shared_ptr<FileSource> Source() {
    const std::string path = dir_.Join("served");
    testing::WriteWholeFile(path, "0123456789");
    Result<std::unique_ptr<helper::ReadableFile>> file = helper::PosixEnv().OpenForReading(path);
    EXPECT_TRUE(file);
    std::vector<BodySegment> pieces = {BodySegment::Literal("<html>"),
                                       BodySegment::FileRange(2, 5)};
    return std::make_shared<FileSource>(std::move(*file), std::move(pieces));
  }

  testing::TempDir dir_;
};

TEST_F(FileBodyTest, StreamsThePiecesInOrder) {
  Response response;
  response.file = Source();
  const Written written = Write(response);
  ASSERT_TRUE(written.status);
  EXPECT_EQ(written.bytes,
            std::string("HTTP/1.1 200 OK\r\n") + kDate + "Content-Length: 11\r\n\r\n<html>23456");
}

TEST_F(FileBodyTest, CompressesAndSniffsAcrossPieces) {
  Response response;
  response.file = Source();
  response.headers.Set("Content-Encoding", "gzip");
  response.headers.Set("Content-Length", "11");
  response.gzip = true;
  const Written written = Write(response);
  ASSERT_TRUE(written.status);
  const auto [head, framed] = SplitHead(written.bytes);
  EXPECT_EQ(head, std::string("HTTP/1.1 200 OK\r\n"
                              "Content-Encoding: gzip\r\n"
                              "Content-Type: text/html; charset=utf-8\r\n") +
                      kDate + "Transfer-Encoding: chunked\r\n\r\n");
  std::string compressed;
  int chunks = 0;
  ASSERT_TRUE(Dechunk(framed, compressed, chunks));
  std::string plain;
  ASSERT_TRUE(Gunzip(compressed, plain));
  EXPECT_EQ(plain, "<html>23456");
}

TEST(WriteResponse, HeaderValuesCannotBreakLines) {
  Response response;
  response.headers.Set("X-Note", "a\r\nSet-Cookie: x=1\nb\rc");
  const Written written = Write(response);
  ASSERT_TRUE(written.status);
  EXPECT_EQ(written.bytes, std::string("HTTP/1.1 200 OK\r\n"
                                       "X-Note: a  Set-Cookie: x=1 b c\r\n") +
                               kDate + "Content-Length: 0\r\n\r\n");
}

TEST(WriteResponse, StopsAtTheFirstFailedWrite) {
  Response response;
  response.headers.Set("Content-Encoding", "gzip");
  response.gzip = true;
  response.body = RandomBytes(200 * 1024);
  int calls = 0;
  const Status status = WriteResponse(response, {}, [&](std::string_view) -> Status {
    ++calls;
    return std::unexpected(Error::IOError("write: Broken pipe"));
  });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "write: Broken pipe");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tolva::http
