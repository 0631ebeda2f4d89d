/*
 * Starts the server binary as a child process inside its own mount namespace, with a temporary
 * directory bound over the user's real home, and sends its standard output and error to files in a
 * private temporary directory. Tests then poll those files, wait for the child to exit, or kill
 * it. HttpConnection writes raw HTTP/1.1 requests on a loopback socket and parses each answer out
 * of one byte buffer that persists between calls, so bytes of a later answer that arrived early
 * stay queued for the next ReadResponse. The remaining free functions build test input (an
 * access-token file, Base64 credentials, JSON string literals) and pick apart output (a JSON
 * member found by regex, gzip bodies inflated with zlib).
 */
#include "e2e/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <thread>

namespace tolva::e2e {
namespace {

// Strips only spaces and tabs from both ends. Header values go through it, so " 12 " becomes "12".
std::string Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

// Reads the password database entry for the effective user rather than HOME, so the result is the
// directory the child binds the temporary home over. Throws when the user has no entry.
std::string RealHomeDirectory() {
  struct passwd* entry = ::getpwuid(::geteuid());
  if (entry == nullptr) throw std::runtime_error("no home directory");
  return entry->pw_dir;
}

// Binding to port 0 lets the kernel choose an unused loopback port; getsockname reads the choice
// back, and the socket is closed before the port is handed to the server.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  ::close(fd);
  // sin_port is in network byte order. For example, the bytes 0x56 0x61 give 22113.
  return ntohs(addr.sin_port);
}

// Only a reference to `home` is kept, so that TempDir must outlive this object. output_dir_ is a
// fresh directory owned by this object.
ServerProcess::ServerProcess(const testing::TempDir& home) : home_(home) {}

// Kills and reaps a child that is still running, so no server outlives the object that started it.
ServerProcess::~ServerProcess() { Kill(); }

// The child applies the pairs in order with overwrite, so a later duplicate name wins. A pair
// takes effect only for a Start called after it is added.
void ServerProcess::SetEnvironment(std::string name, std::string value) {
  environment_.emplace_back(std::move(name), std::move(value));
}

// The paths and the real home are computed before fork, so the child only opens files, duplicates
// descriptors, sets variables and execs.
void ServerProcess::Start(const std::vector<std::string>& arguments) {
  const std::string out = output_dir_.Join("stdout");
  const std::string err = output_dir_.Join("stderr");
  const std::string real_home = RealHomeDirectory();
  // In the parent, pid_ holds the child's id, and Start returns at once without waiting for the
  // server to come up.
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // Everything below this line runs only in the child.
  if (pid_ != 0) return;
  // Child: a private mount namespace with the temporary home bound over the
  // real one, so the server never sees the user's own documents.
  const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Standard input is /dev/null, so a read of stdin by the server meets end of file at once.
  const int null_fd = ::open("/dev/null", O_RDONLY);
  ::dup2(null_fd, 0);
  ::dup2(out_fd, 1);
  ::dup2(err_fd, 2);
  // setenv runs after fork, so only the server's environment changes and the test process keeps
  // its own.
  for (const auto& [name, value] : environment_) ::setenv(name.c_str(), value.c_str(), 1);
  // unshare -m with private propagation gives the shell a mount namespace whose mounts do not
  // reach the host. Inside, $0 is "sh", $1 is the temporary home and $2 is the real home, so mount
  // --bind covers the real home. shift 2 then leaves the binary and its arguments in $@ for exec.
  // Because unshare without --fork and the shell's exec both replace the same process, pid_ ends
  // up naming the server itself.
  std::vector<std::string> argv_text = {"unshare",
                                        "-m",
                                        "--propagation",
                                        "private",
                                        "sh",
                                        "-c",
                                        "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"",
                                        "sh",
                                        home_.path(),
                                        real_home,
                                        TOLVA_BINARY};
  // The server's arguments follow the binary. For example, {"9000"} makes the shell finally exec
  // the binary with 9000 as its only argument.
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers point into argv_text, which stays alive until execvp because the child leaves
  // this function only by exec or _exit.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execvp("unshare", argv.data());
  ::_exit(127);
}

// Returns true only once the start line appears on stdout. A server that exits or stays silent for
// the default 10 seconds gives false.
bool ServerProcess::StartAndWaitUntilServing(const std::vector<std::string>& arguments) {
  Start(arguments);
  return WaitForOutput("http server started on");
}

// Returns an empty string until the child has created the file, so polling right after fork does
// not throw. The file is reread from disk on every call.
std::string ServerProcess::Stdout() const {
  std::error_code ignored;
  if (!std::filesystem::exists(output_dir_.Join("stdout"), ignored)) return "";
  return testing::ReadWholeFile(output_dir_.Join("stdout"));
}

std::string ServerProcess::Stderr() const {
  std::error_code ignored;
  if (!std::filesystem::exists(output_dir_.Join("stderr"), ignored)) return "";
  return testing::ReadWholeFile(output_dir_.Join("stderr"));
}

// Polls the stdout file every 10 ms. A WNOHANG waitpid notices an early exit, and the output is
// then checked once more because the last write may have landed after the previous check.
bool ServerProcess::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Stdout().find(text) != std::string::npos) return true;
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is reaped here and its exit status is dropped, so a later WaitForExit returns
      // nullopt and Kill does nothing.
      pid_ = -1;
      return Stdout().find(text) != std::string::npos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Polls every 10 ms until the deadline. Only a normal exit yields a value. A signal, a time-out,
// or a child already reaped by WaitForOutput all yield nullopt, which compares unequal to any
// expected code.
std::optional<int> ServerProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // For example, if execvp of unshare fails, the child's _exit(127) comes back here as 127.
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// SIGKILL cannot be caught, so the blocking waitpid returns promptly and leaves no zombie. Does
// nothing when no child is running or the child was already reaped.
void ServerProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Lengths are compared first, so strncasecmp compares whole names and a prefix such as "Content"
// does not match "Content-Length". The first of several same-named headers wins.
std::optional<std::string> HttpResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

// Keeps the order in which the headers arrived, joins them with '\n' and adds no trailing newline,
// so tests can compare the whole block against a literal.
std::string HttpResponse::HeaderBlock() const {
  std::string block;
  for (const auto& [key, value] : headers) {
    if (key == "Date") continue;  // changes with every answer
    if (!block.empty()) block += '\n';
    block += key + ": " + value;
  }
  return block;
}

// Connects synchronously to the loopback address of the chosen family. On failure the descriptor
// is closed and fd_ becomes -1; connected() then reports false, SendRaw does nothing and reads
// return nullopt.
HttpConnection::HttpConnection(int port, bool ipv6) {
  // SOCK_CLOEXEC keeps this descriptor out of a server that is forked and exec'd while the
  // connection is open.
  fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int rc;
  if (ipv6) {
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    addr.sin6_addr = in6addr_loopback;
    rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } else {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  if (rc != 0) Close();
}

HttpConnection::~HttpConnection() { Close(); }

void HttpConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Loops because send may accept only part of the bytes. MSG_NOSIGNAL turns a write to a closed
// peer into an error return instead of a SIGPIPE that would end the test. An error stops sending
// silently, and the following read reports the failure.
void HttpConnection::SendRaw(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
}

// The remaining time is recomputed on each call, so repeated Fills share one deadline. Each call
// appends at most one recv of up to 64 KiB to buffer_, and returns false on time-out, error or end
// of stream.
bool HttpConnection::Fill(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (fd_ < 0 || left.count() <= 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char block[65536];
  const ssize_t got = ::recv(fd_, block, sizeof block, 0);
  if (got <= 0) return false;
  buffer_.append(block, static_cast<size_t>(got));
  return true;
}

// Returns false at once while bytes are still buffered, because the server sent more than was
// read. Otherwise, a recv result of 0 means an orderly end of stream; -1 (for example, a reset)
// and 1 (a further byte) both mean false.
bool HttpConnection::EndedInOrder(std::chrono::milliseconds timeout) {
  if (fd_ < 0 || !buffer_.empty()) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char byte;
  return ::recv(fd_, &byte, 1, 0) == 0;
}

// Parses from buffer_, so bytes of a following answer stay for the next call. The body's extent is
// chosen in this order: none for HEAD, 204, 304 and 1xx; then Content-Length; then chunked;
// otherwise everything until the server closes the connection or the deadline passes.
std::optional<HttpResponse> HttpConnection::ReadResponse(bool head_request,
                                                         std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  size_t header_end;
  // header_end is the offset of the first CR of the blank line that ends the head.
  while ((header_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!Fill(deadline)) return std::nullopt;
  }
  HttpResponse response;
  std::string_view head(buffer_.data(), header_end);
  size_t line_end = head.find("\r\n");
  response.status_line = std::string(head.substr(0, line_end));
  // Takes the three digits after "HTTP/1.1 ". For example, "HTTP/1.1 404 Not Found" gives 404.
  response.status = static_cast<unsigned>(std::stoi(response.status_line.substr(9, 3)));
  // Each pass takes the text after the previous CRLF up to the next one, or up to the end of the
  // head for the last header line.
  while (line_end != std::string_view::npos) {
    const size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string_view line = head.substr(
        start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    const size_t colon = line.find(':');
    response.headers.emplace_back(std::string(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  // Drops the head and its 4-byte CRLFCRLF, so buffer_ now begins at the body.
  buffer_.erase(0, header_end + 4);
  const bool no_body = head_request || response.status == 204 || response.status == 304 ||
                       (response.status >= 100 && response.status < 200);
  if (no_body) return response;
  if (const auto length = response.Header("Content-Length")) {
    // For example, with Content-Length: 5 and 3 bytes buffered, Fill runs until 5 are present. Any
    // surplus stays in buffer_ for the next answer.
    const size_t size = std::stoul(*length);
    while (buffer_.size() < size) {
      if (!Fill(deadline)) return std::nullopt;
    }
    response.body = buffer_.substr(0, size);
    buffer_.erase(0, size);
    return response;
  }
  // Compares the optional with the string, so a missing header gives false and only the exact
  // value "chunked" selects this branch.
  if (response.Header("Transfer-Encoding") == "chunked") {
    response.chunked = true;
    for (;;) {
      size_t line = buffer_.find("\r\n");
      while (line == std::string::npos) {
        if (!Fill(deadline)) return std::nullopt;
        line = buffer_.find("\r\n");
      }
      // The chunk size is hexadecimal. For example, "1a" means 26 bytes.
      const size_t size = std::stoul(buffer_.substr(0, line), nullptr, 16);
      // Waits for the size line, its CRLF, the data and the CRLF after the data. For "1a\r\n" with
      // 26 bytes, that is 2 + 2 + 26 + 2 = 32 bytes.
      while (buffer_.size() < line + 2 + size + 2) {
        if (!Fill(deadline)) return std::nullopt;
      }
      response.body += buffer_.substr(line + 2, size);
      buffer_.erase(0, line + 2 + size + 2);
      // The zero-size chunk ends the body. For "0\r\n\r\n", the erase above consumed 1 + 2 + 0 + 2
      // = 5 bytes.
      if (size == 0) return response;
    }
  }
  // With no length given, the body runs to the end of the stream, so Fill repeats until the close
  // or the deadline stops it.
  while (Fill(deadline)) {
  }
  response.body = std::move(buffer_);
  buffer_.clear();
  return response;
}

// Always adds Host, and adds Content-Length only when the body is non-empty, so a request without
// a body carries no length header.
std::optional<HttpResponse> HttpConnection::Request(std::string_view method,
                                                    std::string_view target,
                                                    const std::vector<std::string>& header_lines,
                                                    std::string_view body) {
  std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  request += "Host: localhost\r\n";
  for (const std::string& line : header_lines) request += line + "\r\n";
  if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n";
  request += body;
  SendRaw(request);
  // For HEAD, the answer's Content-Length describes a body that never comes, so ReadResponse must
  // be told not to wait for it.
  return ReadResponse(method == "HEAD");
}

// Joins the entries by string concatenation, each with the same generated_at, so ids and tokens
// are written exactly as given. An empty list writes {"access_token_list": []}.
void WriteAccessTokens(const testing::TempDir& home,
                       const std::vector<std::pair<std::string, std::string>>& workspace_tokens,
                       std::string_view generated_at) {
  std::filesystem::create_directories(home.Join(".tolva"));
  std::string document = "{\"access_token_list\": [";
  for (size_t i = 0; i < workspace_tokens.size(); ++i) {
    if (i > 0) document += ",";
    document += "{\"workspace_id\": \"" + workspace_tokens[i].first + "\", \"access_token\": \"" +
                workspace_tokens[i].second + "\", \"generated_at\": \"" +
                std::string(generated_at) + "\"}";
  }
  document += "]}";
  testing::WriteWholeFile(home.Join(".tolva/access_token.json"), document);
}

// Uses the standard alphabet with '=' padding. Each 3-byte group becomes 4 characters; a trailing
// single byte becomes 2 characters plus "==", and two trailing bytes become 3 plus "=". For
// example, "Ma" is 0x4D6100, which splits into 19, 22 and 4, giving "TWE=".
std::string Base64(std::string_view text) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // i + 2 < size limits the loop to whole groups, so afterwards 0, 1 or 2 bytes remain.
  for (; i + 2 < text.size(); i += 3) {
    const uint32_t n = static_cast<unsigned char>(text[i]) << 16 |
                       static_cast<unsigned char>(text[i + 1]) << 8 |
                       static_cast<unsigned char>(text[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(n >> shift) & 63];
  }
  if (i + 1 == text.size()) {
    const uint32_t n = static_cast<unsigned char>(text[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == text.size()) {
    const uint32_t n =
        static_cast<unsigned char>(text[i]) << 16 | static_cast<unsigned char>(text[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

// Finds only "name":"value" with no space around the colon, as in compact JSON, and returns the
// first match. The value ends at the next quote. Returns "" when there is no match.
std::string Member(const std::string& json, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(json, match, std::regex("\"" + name + "\":\"([^\"]*)\""))) return "";
  return match[1];
}

// Escapes only '"' and '\\'. For example, a path a"b becomes "a\"b".
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Window bits 15 + 16 tell zlib to expect a gzip header and trailer instead of a raw zlib stream.
// Output is drained 64 KiB at a time until Z_STREAM_END. Any other result frees the stream and
// throws, which includes the Z_BUF_ERROR of a truncated input.
std::string GunzipOrDie(std::string_view compressed) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  char block[65536];
  int rc;
  do {
    stream.next_out = reinterpret_cast<Bytef*>(block);
    stream.avail_out = sizeof block;
    rc = inflate(&stream, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&stream);
      throw std::runtime_error("not a gzip stream");
    }
    // sizeof block - avail_out is the number of bytes this pass produced.
    out.append(block, sizeof block - stream.avail_out);
  } while (rc != Z_STREAM_END);
  inflateEnd(&stream);
  return out;
}

}  // namespace tolva::e2e
