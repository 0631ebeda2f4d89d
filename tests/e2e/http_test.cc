// The HTTP layer over real sockets: routing, authentication, compression,
// cross-origin headers and the connection limit.
#include <gtest/gtest.h>

#include <thread>

#include "e2e/server_process.h"

namespace tolva::e2e {
namespace {

// The case with the upper-case form of this id expects 401, so ids are matched case-sensitively.
constexpr std::string_view kWorkspace = "7c0d5f3e-2b1a-4c9d-8e7f-6a5b4c3d2e1f";
constexpr std::string_view kToken = "00112233445566778899aabbccddeeff0011";
constexpr std::string_view kExpired = "99887766554433221100ffeeddccbbaa9988";

// One home directory and one server process serve every test of the suite, and the tokens are
// written before the server starts.
class HttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new testing::TempDir();
    // A token issued now is valid; the dates are written in UTC.
    char now[64];
    const time_t t = ::time(nullptr);
    struct tm utc {};
    ::gmtime_r(&t, &utc);
    std::strftime(now, sizeof now, "%Y-%m-%dT%H:%M:%SZ", &utc);
    WriteAccessTokens(*home_,
                      {{std::string(kWorkspace), std::string(kToken)},
                       {"other-workspace", "ffeeddccbbaa99887766554433221100ffee"}},
                      now);
    // One more token of the workspace, issued eight days ago: expired.
    std::string document = testing::ReadWholeFile(home_->Join(".tolva/access_token.json"));
    // Eight days is 8 × 86400 = 691200 seconds before now; utc and now are reused for the older
    // date, in the same UTC format.
    const time_t old_time = t - 8 * 86400;
    ::gmtime_r(&old_time, &utc);
    std::strftime(now, sizeof now, "%Y-%m-%dT%H:%M:%SZ", &utc);
    // The extra entry, led by a comma, is spliced in two characters before the end of the document
    // so that it follows the entries already written.
    document.insert(document.size() - 2, ",{\"workspace_id\": \"" + std::string(kWorkspace) +
                                             "\", \"access_token\": \"" + std::string(kExpired) +
                                             "\", \"generated_at\": \"" + now + "\"}");
    testing::WriteWholeFile(home_->Join(".tolva/access_token.json"), document);
    // The server listens on a free port passed as its argument, and setup fails when it never
    // starts serving.
    port_ = FreePort();
    server_ = new ServerProcess(*home_);
    ASSERT_TRUE(server_->StartAndWaitUntilServing({std::to_string(port_)}));
  }
  static void TearDownTestSuite() {
    // The server is deleted before the home directory it was given.
    delete server_;
    delete home_;
  }

  static std::optional<HttpResponse> Get(std::string_view target,
                                         const std::vector<std::string>& headers = {},
                                         std::string_view method = "GET") {
    // Each call opens a new connection; an empty optional means that no answer was read.
    HttpConnection connection(port_);
    return connection.Request(method, target, headers);
  }

  static std::string Basic(std::string_view user_colon_password) {
    return "Authorization: Basic " + Base64(user_colon_password);
  }

  static testing::TempDir* home_;
  static ServerProcess* server_;
  static int port_;
};

testing::TempDir* HttpTest::home_ = nullptr;
ServerProcess* HttpTest::server_ = nullptr;
int HttpTest::port_ = 0;

// One trailing slash is accepted and two are not; pretty is a query parameter without a value that
// turns on indented JSON.
TEST_F(HttpTest, VersionWithTrailingSlashAndPretty) {
  const auto plain = Get("/api/version/");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);
  EXPECT_EQ(plain->body, "{\"version\":\"0.0.6\"}\n");
  const auto pretty = Get("/api/version?pretty");
  ASSERT_TRUE(pretty);
  EXPECT_EQ(pretty->body, "{\n  \"version\": \"0.0.6\"\n}\n");
  const auto two_slashes = Get("/api/version//");
  ASSERT_TRUE(two_slashes);
  EXPECT_EQ(two_slashes->status, 404);
}

TEST_F(HttpTest, PlainAnswerHeadersExactly) {
  const auto response = Get("/api/version");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status_line, "HTTP/1.1 200 OK");
  // Content-Length 20 is the body: 19 characters of JSON plus the newline.
  EXPECT_EQ(response->HeaderBlock(),
            "Access-Control-Allow-Origin: *\n"
            "Content-Type: application/json; charset=UTF-8\n"
            "Vary: Accept-Encoding\n"
            "Vary: Origin\n"
            "Content-Length: 20");
}

TEST_F(HttpTest, GzipAnswerHeadersExactlyAndBody) {
  // Every one of these values gets gzip, even gzip;q=0 and x-gzip after deflate; a compressed
  // answer is sent chunked, without Content-Length.
  for (const char* accept :
       {"Accept-Encoding: gzip", "Accept-Encoding: gzip;q=0", "Accept-Encoding: deflate, x-gzip"}) {
    const auto response = Get("/api/version", {accept});
    ASSERT_TRUE(response) << accept;
    EXPECT_EQ(response->HeaderBlock(),
              "Access-Control-Allow-Origin: *\n"
              "Content-Encoding: gzip\n"
              "Content-Type: application/json; charset=UTF-8\n"
              "Vary: Accept-Encoding\n"
              "Vary: Origin\n"
              "Transfer-Encoding: chunked")
        << accept;
    EXPECT_EQ(GunzipOrDie(response->body), "{\"version\":\"0.0.6\"}\n");
    EXPECT_EQ(response->body.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10))
        << "gzip header: no name, time 0, unknown system";
  }
  // Error answers go out plain even when gzip is accepted.
  for (const char* target : {"/nothing", "/api/v1/foo"}) {
    // Error answers still carry Vary: Accept-Encoding even though they are not compressed.
    const auto response = Get(target, {"Accept-Encoding: gzip"});
    ASSERT_TRUE(response);
    EXPECT_FALSE(response->Header("Content-Encoding")) << target;
    EXPECT_EQ(response->Header("Vary"), "Accept-Encoding");
  }
}

TEST_F(HttpTest, PreflightOnAnyPath) {
  // Preflight answers 204 with an empty body on routed, unrouted and unauthenticated paths alike.
  // It stays uncompressed although gzip is accepted, and adds Vary headers for the request-method
  // and request-headers fields.
  for (const char* target : {"/api/version", "/nothing", "/api/v1/workspaces", "/api/v1/foo"}) {
    const auto response =
        Get(target, {"Accept-Encoding: gzip", "Origin: http://localhost:5173"}, "OPTIONS");
    ASSERT_TRUE(response) << target;
    EXPECT_EQ(response->status, 204) << target;
    EXPECT_EQ(response->HeaderBlock(),
              "Access-Control-Allow-Headers: Origin,Content-Type,Accept-Encoding\n"
              "Access-Control-Allow-Methods: GET,HEAD,PUT,PATCH,POST,DELETE\n"
              "Access-Control-Allow-Origin: *\n"
              "Vary: Accept-Encoding\n"
              "Vary: Origin\n"
              "Vary: Access-Control-Request-Method\n"
              "Vary: Access-Control-Request-Headers")
        << target;
    EXPECT_EQ(response->body, "");
  }
}

TEST_F(HttpTest, RoutingFailures) {
  static const struct {
    const char* method;
    const char* target;
    unsigned status;
    const char* body;
  } kCases[] = {
      {"GET", "/nothing", 404, "{\"message\":\"Not Found\"}\n"},
      {"GET", "/api", 404, "{\"message\":\"Not Found\"}\n"},
      {"POST", "/api/version", 405, "{\"message\":\"Method Not Allowed\"}\n"},
      {"HEAD", "/api/version", 405, ""},
      {"BREW", "/api/v1/foo", 405, "{\"message\":\"Method Not Allowed\"}\n"},
      {"BREW", "/nothing", 404, "{\"message\":\"Not Found\"}\n"},
  };
  // HEAD on /api/version gets 405 with no body; an unknown method gets 404 on an unrouted path but
  // 405 under /api/v1.
  for (const auto& c : kCases) {
    const auto response = Get(c.target, {}, c.method);
    ASSERT_TRUE(response) << c.method << " " << c.target;
    EXPECT_EQ(response->status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(response->body, c.body) << c.method << " " << c.target;
  }
}

TEST_F(HttpTest, CatchAllNeedsCredentialsThenAnswers404) {
  // The scheme word is matched without regard to case, and even basic_ passes. A missing colon, an
  // empty or expired token, another workspace's token or the upper-case id each give 401, and
  // base64 that cannot be decoded gives 500.
  const std::string good = Basic(std::string(kWorkspace) + ":" + std::string(kToken));
  static const struct {
    std::string header;
    unsigned status;
  } kCases[] = {
      {"", 401},
      {good, 404},
      {"Authorization: BASIC " + Base64(std::string(kWorkspace) + ":" + std::string(kToken)), 404},
      {"Authorization: basic_" + Base64(std::string(kWorkspace) + ":" + std::string(kToken)), 404},
      {"Authorization: Bearer " + std::string(kToken), 401},
      {"Authorization: Basic " + Base64(std::string(kWorkspace)), 401},  // no colon
      {"Authorization: Basic", 401},
      {"Authorization: Basic YWI", 500},  // "ab" without its padding
      {"Authorization: Basic " + Base64("other-workspace:" + std::string(kToken)), 401},
      {"Authorization: Basic " +
           Base64("7C0D5F3E-2B1A-4C9D-8E7F-6A5B4C3D2E1F:" + std::string(kToken)),
       401},
      {"Authorization: Basic " + Base64(std::string(kWorkspace) + ":"), 401},
      {"Authorization: Basic " + Base64(std::string(kWorkspace) + ":" + std::string(kExpired)),
       401},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> headers;
    if (!c.header.empty()) headers.push_back(c.header);
    // /api/v1 and /api/v1/foo go through the same authentication and both end in 404 once it
    // passes.
    for (const char* target : {"/api/v1", "/api/v1/foo"}) {
      const auto response = Get(target, headers);
      ASSERT_TRUE(response) << c.header;
      EXPECT_EQ(response->status, c.status) << target << " " << c.header;
      if (c.status == 401) {
        EXPECT_EQ(response->Header("WWW-Authenticate"), "basic realm=Restricted");
        EXPECT_EQ(response->body, "{\"message\":\"Unauthorized\"}\n");
      }
      if (c.status == 500) {
        EXPECT_EQ(response->body, "{\"message\":\"Internal Server Error\"}\n");
      }
    }
  }
}

// Ten connections fill the server; an eleventh is served by closing the connection that has been
// idle the longest.
TEST_F(HttpTest, TenIdleConnectionsMakeRoomForAnEleventh) {
  std::vector<std::unique_ptr<HttpConnection>> held;
  for (int i = 0; i < 10; ++i) {
    held.push_back(std::make_unique<HttpConnection>(port_));
    const auto response = held.back()->Request("GET", "/api/version");
    ASSERT_TRUE(response) << "connection " << i;
  }
  // The first answered is the longest idle; a later request on the second
  // makes the second the most recently idle.
  ASSERT_TRUE(held[1]->Request("GET", "/api/version"));

  HttpConnection eleventh(port_);
  const auto response = eleventh.Request("GET", "/api/version");
  ASSERT_TRUE(response) << "an idle connection gave up its slot";
  EXPECT_EQ(response->status, 200);
  EXPECT_TRUE(held[0]->EndedInOrder()) << "the longest idle is closed with an orderly end";
  // Only held[0] is closed; held[1] through held[9] must still answer on their open connections.
  for (size_t i = 1; i < held.size(); ++i) {
    const auto again = held[i]->Request("GET", "/api/version");
    ASSERT_TRUE(again) << "connection " << i << " was left open";
    EXPECT_EQ(again->status, 200);
  }
}

TEST_F(HttpTest, TenConnectionsWithRequestsUnderWayBlockAnEleventh) {
  // Each has been idle once, then began its next request: half sent part of
  // the request line, half the headers and part of a body (a slow upload).
  std::vector<std::unique_ptr<HttpConnection>> held;
  // Even connections stop inside the request line, and odd ones after the headers with two of the
  // four body bytes, so none of the ten is idle.
  for (int i = 0; i < 10; ++i) {
    held.push_back(std::make_unique<HttpConnection>(port_));
    ASSERT_TRUE(held.back()->Request("GET", "/api/version")) << "connection " << i;
    held.back()->SendRaw(i % 2 == 0 ? "GET /api/ver"
                                    : "POST /api/version HTTP/1.1\r\nHost: localhost\r\n"
                                      "Content-Length: 4\r\n\r\nab");
  }
  HttpConnection eleventh(port_);
  ASSERT_TRUE(eleventh.connected()) << "the listen queue takes it";
  eleventh.SendRaw("GET /api/version HTTP/1.1\r\nHost: localhost\r\n\r\n");
  // Half a second with no answer shows that the eleventh waits rather than pushing out a busy
  // connection.
  EXPECT_FALSE(eleventh.ReadResponse(false, std::chrono::milliseconds(500)))
      << "no answer while ten requests are under way";

  // Every request under way is finished and answered, none was cut.
  for (size_t i = 0; i < held.size(); ++i) {
    // The even requests complete a GET of /api/version (200); the odd ones complete the four-byte
    // body of a POST there, which is not allowed (405).
    held[i]->SendRaw(i % 2 == 0 ? "sion HTTP/1.1\r\nHost: localhost\r\n\r\n" : "cd");
    const auto answer = held[i]->ReadResponse();
    ASSERT_TRUE(answer) << "connection " << i;
    EXPECT_EQ(answer->status, i % 2 == 0 ? 200u : 405u) << "connection " << i;
  }
  // Now idle, one of them makes room for the waiting client.
  const auto response = eleventh.ReadResponse();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
}

TEST_F(HttpTest, MalformedRequestsCloseOnlyTheirConnection) {
  // Each connection sends its bytes and closes without reading, so only that the server goes on
  // answering is checked for these.
  for (const char* raw :
       {"GARBAGE\r\n\r\n",
        "GET /api/version HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        "GET /%zz HTTP/1.1\r\nHost: localhost\r\n\r\n", "GET /api/version HTTP/9.9\r\n\r\n",
        "POST /api/v1/foo HTTP/1.1\r\nContent-Length: 5\r\n\r\nab",
        // A body that is only claimed must not be allocated up front.
        "POST /api/v1/workspaces HTTP/1.1\r\nContent-Type: application/json\r\n"
        "Content-Length: 1000000000000000\r\n\r\n{}"}) {
    HttpConnection connection(port_);
    connection.SendRaw(raw);
    connection.Close();
  }
  const auto response = Get("/api/version");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200) << "the server goes on";
  HttpConnection connection(port_);
  // A bad percent escape in the target is answered with 400.
  connection.SendRaw("GET /%zz HTTP/1.1\r\nHost: localhost\r\n\r\n");
  const auto bad = connection.ReadResponse();
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
}

TEST_F(HttpTest, KeepAliveServesRequestsOneAfterAnother) {
  HttpConnection connection(port_);
  // Five requests on one connection each get 200, so the connection stays open between them; a
  // request with Connection: close gets that header back.
  for (int i = 0; i < 5; ++i) {
    const auto response = connection.Request("GET", "/api/version");
    ASSERT_TRUE(response) << i;
    EXPECT_EQ(response->status, 200);
  }
  const auto last = connection.Request("GET", "/api/version", {"Connection: close"});
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Header("Connection"), "close");
}

}  // namespace
}  // namespace tolva::e2e
