// Requests from web pages over real HTTP: a Host that is not a loopback
// name, or an http(s) Origin whose host is not one, is answered 403 before
// anything else; everything else is answered exactly as before.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/server_process.h"

namespace tolva::e2e {
namespace {

constexpr std::string_view kForbidden = "{\"message\":\"Forbidden\"}\n";
constexpr std::string_view kForbiddenHeaders =
    "Content-Type: application/json; charset=UTF-8\n"
    "Content-Length: 24";
constexpr std::string_view kVersionHeaders =
    "Access-Control-Allow-Origin: *\n"
    "Content-Type: application/json; charset=UTF-8\n"
    "Vary: Accept-Encoding\n"
    "Vary: Origin\n"
    "Content-Length: 20";
constexpr std::string_view kPreflightHeaders =
    "Access-Control-Allow-Headers: Origin,Content-Type,Accept-Encoding\n"
    "Access-Control-Allow-Methods: GET,HEAD,PUT,PATCH,POST,DELETE\n"
    "Access-Control-Allow-Origin: *\n"
    "Vary: Accept-Encoding\n"
    "Vary: Origin\n"
    "Vary: Access-Control-Request-Method\n"
    "Vary: Access-Control-Request-Headers";

// One request on a new connection with this Host (HTTP/1.0 without one),
// this Origin (none when empty) and further header lines.
std::optional<HttpResponse> Send(int port, std::string_view method, std::string_view target,
                                 const std::optional<std::string>& host, std::string_view origin,
                                 const std::vector<std::string>& lines = {},
                                 std::string_view body = "") {
  std::string request = std::string(method) + " " + std::string(target) +
                        (host ? " HTTP/1.1\r\nHost: " + *host + "\r\n" : " HTTP/1.0\r\n");
  if (!origin.empty()) request += "Origin: " + std::string(origin) + "\r\n";
  for (const std::string& line : lines) request += line + "\r\n";
  if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n";
  request += body;
  HttpConnection connection(port);
  connection.SendRaw(request);
  return connection.ReadResponse(method == "HEAD");
}

struct HostOrigin {
  std::optional<std::string> host;
  std::string origin;
  bool allowed;
};

// GET /api/version for each case: the usual answer, or the refusal.
void ExpectVersionAnswers(int port, const std::vector<HostOrigin>& cases) {
  for (const HostOrigin& c : cases) {
    SCOPED_TRACE("Host: " + c.host.value_or("<none>") + ", Origin: " + c.origin);
    const auto response = Send(port, "GET", "/api/version", c.host, c.origin);
    ASSERT_TRUE(response);
    // An HTTP/1.0 answer also says that the connection closes.
    const std::string close = c.host ? "" : "\nConnection: close";
    if (!c.allowed) {
      EXPECT_EQ(response->status, 403);
      EXPECT_EQ(response->HeaderBlock(), std::string(kForbiddenHeaders) + close);
      EXPECT_EQ(response->body, kForbidden);
      continue;
    }
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->HeaderBlock(), std::string(kVersionHeaders) + close);
    EXPECT_EQ(response->body, "{\"version\":\"0.0.6\"}\n");
  }
}

class OriginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new testing::TempDir();
    port_ = FreePort();
    server_ = new ServerProcess(*home_);
    ASSERT_TRUE(server_->StartAndWaitUntilServing({std::to_string(port_)}));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete home_;
  }

  static testing::TempDir* home_;
  static ServerProcess* server_;
  static int port_;
};

testing::TempDir* OriginTest::home_ = nullptr;
ServerProcess* OriginTest::server_ = nullptr;
int OriginTest::port_ = 0;

TEST_F(OriginTest, LoopbackHostsAndOriginsOnly) {
  const std::string p = ":" + std::to_string(port_);
  ExpectVersionAnswers(port_, {
                                  {"localhost" + p, "", true},
                                  {"localhost", "", true},
                                  {"LOCALHOST" + p, "", true},
                                  {"localhost." + p, "", true},
                                  {"front.localhost" + p, "", true},
                                  {"127.0.0.1" + p, "", true},
                                  {"127.1.2.3", "", true},
                                  {"[::1]" + p, "", true},
                                  {"[::ffff:127.0.0.1]" + p, "", true},
                                  {std::nullopt, "", true},
                                  {"localhost.." + p, "", false},
                                  {"localhost.evil.test" + p, "", false},
                                  {"127.0.0.1.nip.io" + p, "", false},
                                  {"evil.test:80@127.0.0.1" + p, "", false},
                                  {"evil.test" + p, "", false},
                                  {"0.0.0.0" + p, "", false},
                                  {"127.1" + p, "", false},
                                  {"2130706433" + p, "", false},
                                  {"[::2]" + p, "", false},
                                  {"[fe80::1]" + p, "", false},
                                  {"localhost:99999", "", false},
                                  {"", "", false},
                                  {"localhost" + p, "null", true},
                                  {"localhost" + p, "file://", true},
                                  {"localhost" + p, "app://-", true},
                                  {"localhost" + p, "tauri://localhost", true},
                                  {"localhost" + p, "http://localhost:5173", true},
                                  {"localhost" + p, "https://LOCALHOST", true},
                                  {"localhost" + p, "http://127.0.0.1" + p, true},
                                  {"localhost" + p, "http://[::1]" + p, true},
                                  {std::nullopt, "http://localhost" + p, true},
                                  {"localhost" + p, "http://evil.test", false},
                                  {"localhost" + p, "https://localhost.evil.test", false},
                                  {"localhost" + p, "http://127.0.0.1.nip.io" + p, false},
                                  {"localhost" + p, "http://0.0.0.0" + p, false},
                                  {"localhost" + p, "http://2130706433" + p, false},
                                  {"localhost" + p, "http://[::2]" + p, false},
                                  {std::nullopt, "http://evil.test", false},
                              });
}

// The holes a foreign page would use: creating a workspace, reaching a
// protected route, the preflight; none gets past the check.
TEST_F(OriginTest, RefusedBeforeRoutingAndAuthentication) {
  const std::string host = "localhost:" + std::to_string(port_);
  testing::TempDir disk;
  const std::string path = disk.Join("planted");
  static const std::string kEvil = "http://evil.test";
  const struct {
    std::string method;
    std::string target;
    std::string host;
    std::string origin;
    std::vector<std::string> lines = {};
    std::string body = "";
  } cases[] = {
      {"POST",
       "/api/v1/workspaces",
       host,
       kEvil,
       {"Content-Type: application/json"},
       "{\"name\":\"x\",\"path\":" + JsonString(path) + "}"},
      {"POST",
       "/api/v1/workspaces",
       "rebound.evil.test:" + std::to_string(port_),
       "",
       {"Content-Type: application/json"},
       "{\"name\":\"x\",\"path\":" + JsonString(path) + "}"},
      {"GET", "/api/v1/tags", host, kEvil},
      {"GET", "/nothing", host, kEvil},
      {"OPTIONS",
       "/api/v1/workspaces",
       host,
       kEvil,
       {"Access-Control-Request-Method: PATCH",
        "Access-Control-Request-Headers: authorization,content-type"}},
      {"HEAD", "/api/version", "evil.test", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target + " Host: " + c.host + " Origin: " + c.origin);
    const auto response = Send(port_, c.method, c.target, c.host, c.origin, c.lines, c.body);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 403);
    if (c.method == "HEAD") {
      EXPECT_EQ(response->HeaderBlock(), "Content-Length: 0");
      continue;
    }
    EXPECT_EQ(response->HeaderBlock(), kForbiddenHeaders);
    EXPECT_EQ(response->body, kForbidden);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  const auto listed = Send(port_, "GET", "/api/v1/workspaces", host, "");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->body, "[]\n");

  // The front end's own preflight is answered as always.
  const auto preflight = Send(port_, "OPTIONS", "/api/v1/workspaces", host, "http://localhost:5173",
                              {"Access-Control-Request-Method: PATCH", "Accept-Encoding: gzip"});
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, 204);
  EXPECT_EQ(preflight->HeaderBlock(), kPreflightHeaders);
}

TEST_F(OriginTest, ConsoleNamesTheRefusedValueAndNoCredential) {
  const std::string token = "00112233445566778899aabbccddeeff0011";
  const auto response = Send(port_, "GET", "/api/v1/tags?pretty", "evil\t\xc3\xa9.test", "",
                             {"Authorization: Basic " + Base64("ws:" + token)});
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 403);
  const auto origin =
      Send(port_, "GET", "/api/version", "localhost", "http://user:secret@evil.test");
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->status, 403);

  const std::string printed = server_->Stdout();
  EXPECT_NE(printed.find("tolva: GET /api/v1/tags: refused Host \"evil\\x09\\xc3\\xa9.test\"\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("tolva: GET /api/version: refused Origin \"http://***@evil.test\"\n"),
            std::string::npos)
      << printed;
  EXPECT_EQ(printed.find(token), std::string::npos);
  EXPECT_EQ(printed.find(Base64("ws:" + token)), std::string::npos);
  EXPECT_EQ(printed.find("secret"), std::string::npos);
}

// The escape hatch: origins and host names listed in the environment pass
// too; an entry that is neither is named at start-up and allows nothing.
TEST(OriginEnvironmentTest, ListedOriginsAndHostNamesPass) {
  testing::TempDir home;
  ServerProcess server(home);
  server.SetEnvironment("TOLVA_ALLOWED_ORIGINS",
                        "http://front.example:8080, mybox.lan localhost:3000");
  const int port = FreePort();
  ASSERT_TRUE(server.StartAndWaitUntilServing({std::to_string(port)}));
  EXPECT_NE(server.Stdout().find("tolva: TOLVA_ALLOWED_ORIGINS: ignored \"localhost:3000\": "
                                 "neither an http(s) origin nor a host name without a port\n"),
            std::string::npos)
      << server.Stdout();

  const std::string host = "localhost:" + std::to_string(port);
  ExpectVersionAnswers(port, {
                                 {host, "http://front.example:8080", true},
                                 {host, "http://FRONT.example:8080", true},
                                 {host, "http://front.example:8081", false},
                                 {host, "https://front.example:8080", false},
                                 {"mybox.lan:" + std::to_string(port), "", true},
                                 {"MYBOX.LAN.", "http://mybox.lan:3000", true},
                                 {"front.example:" + std::to_string(port), "", false},
                                 {"evil.test", "", false},
                                 {host, "http://localhost:3000", true},
                                 {host, "http://evil.test", false},
                             });
  const auto preflight = Send(port, "OPTIONS", "/api/v1/workspaces", host,
                              "http://front.example:8080", {"Accept-Encoding: gzip"});
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, 204);
  EXPECT_EQ(preflight->HeaderBlock(), kPreflightHeaders);
}

}  // namespace
}  // namespace tolva::e2e
