// Test support for end-to-end tests: the real server binary started in a
// private mount namespace whose home directory is a temporary directory, and
// a minimal HTTP/1.1 client over a real socket that keeps the answer's bytes
// as sent.
#ifndef TOLVA_TESTS_E2E_SERVER_PROCESS_H_
#define TOLVA_TESTS_E2E_SERVER_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/test_env.h"

namespace tolva::e2e {

// The home directory of the user the tests run as; the server sees the
// temporary home in its place.
std::string RealHomeDirectory();

// A port that was free a moment ago.
int FreePort();

class ServerProcess {
 public:
  // `home` is bound over the real home directory for the server only.
  explicit ServerProcess(const testing::TempDir& home);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Sets an environment variable for the server only; before Start.
  void SetEnvironment(std::string name, std::string value);
  // Starts the binary with `arguments`.
  void Start(const std::vector<std::string>& arguments);
  // Starts it and waits for the start line; false if it does not come.
  bool StartAndWaitUntilServing(const std::vector<std::string>& arguments);

  // Waits until standard output holds `text`.
  bool WaitForOutput(std::string_view text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for the process to end; its exit status, or nullopt on time-out or
  // a signal.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void Kill();

  std::string Stdout() const;
  std::string Stderr() const;

 private:
  const testing::TempDir& home_;
  testing::TempDir output_dir_;
  std::vector<std::pair<std::string, std::string>> environment_;
  pid_t pid_ = -1;
};

struct HttpResponse {
  std::string status_line;
  unsigned status = 0;
  // Header lines in order, names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  // The body after removing chunked framing.
  std::string body;
  bool chunked = false;

  // The first value of a header, matched without regard to letter case.
  std::optional<std::string> Header(std::string_view name) const;
  // Every header line "Name: value" joined by "\n", for exact comparisons.
  std::string HeaderBlock() const;
};

// One client connection; requests go one after another.
class HttpConnection {
 public:
  explicit HttpConnection(int port, bool ipv6 = false);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  void SendRaw(std::string_view bytes);
  // Reads one answer; nullopt when the connection ends first or nothing
  // arrives within `timeout`.
  std::optional<HttpResponse> ReadResponse(
      bool head_request = false, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Sends a request with the given extra header lines and body and reads the
  // answer.
  std::optional<HttpResponse> Request(std::string_view method, std::string_view target,
                                      const std::vector<std::string>& header_lines = {},
                                      std::string_view body = "");
  // Waits for the server to end the connection: true when it ends with an
  // orderly close (end of stream) and nothing more than what was read
  // before; false on a reset, unread answer bytes or no end within
  // `timeout`.
  bool EndedInOrder(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void Close();

 private:
  bool Fill(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string buffer_;
};

// Writes an access-token document with one token per entry into the home.
void WriteAccessTokens(const testing::TempDir& home,
                       const std::vector<std::pair<std::string, std::string>>& workspace_tokens,
                       std::string_view generated_at);

std::string Base64(std::string_view text);

// The text of the string member `name` in a compact JSON answer, or "".
std::string Member(const std::string& json, const std::string& name);

// `text` as a JSON string literal (quotes and backslashes escaped).
std::string JsonString(std::string_view text);

std::string GunzipOrDie(std::string_view compressed);

}  // namespace tolva::e2e

#endif  // TOLVA_TESTS_E2E_SERVER_PROCESS_H_
