// The request chain without a socket: a router laid out like the backend's,
// with small handlers and a fake credential check, fed hand-made requests.
#include "http/chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "helper/logged_in_workspace.h"
#include "http/error_message.h"
#include "http/request.h"
#include "json/record.h"

namespace tolva::http {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

// One-field record for the version handler; JsonFields ties the key "version" to the member, and
// the bodies expect it written compact, followed by a newline.
struct Version {
  std::string version;
  static constexpr auto JsonFields() {
    return std::tuple(json::Field("version", &Version::version));
  }
};

// Two-field record whose keys come out in tuple order, name before ids; an empty ids vector is
// written as [], as the PATCH workspaces bodies expect.
struct Listing {
  std::string name;
  std::vector<std::string> ids;
  static constexpr auto JsonFields() {
    return std::tuple(json::Field("name", &Listing::name), json::Field("ids", &Listing::ids));
  }
};

// "Basic " and the Base64 of these credentials.
constexpr const char* kWs1 = "Basic d3MxOnNlY3JldA==";        // ws1:secret
constexpr const char* kWs1Wrong = "Basic d3MxOndyb25n";       // ws1:wrong
constexpr const char* kWs1Upper = "Basic V1MxOnNlY3JldA==";   // WS1:secret
constexpr const char* kWs1NoColon = "Basic d3Mxc2VjcmV0";     // ws1secret
// Same credentials as kWs1 without the Base64 padding. The tests expect decoding to fail with a
// 500 rather than a 401, and the credential check is never called.
constexpr const char* kWs1Unpadded = "Basic d3MxOnNlY3JldA";  // ws1:secret
// Shows that the credential pair is split at its first colon, leaving a:b as the password.
constexpr const char* kWs2 = "Basic d3MyOmE6Yg==";            // ws2:a:b
// Check answers an error for this user, which the chain turns into a 500.
constexpr const char* kBoom = "Basic Ym9vbTp4";               // boom:x

// Header lines of a JSON answer as HeaderLines returns them: names in sorted order, with the two
// Vary values in the order they were added.
const Lines kPlainJsonHeaders = {"Access-Control-Allow-Origin: *",
                                 "Content-Type: application/json; charset=UTF-8",
                                 "Vary: Accept-Encoding", "Vary: Origin"};
// A preflight answer has no Content-Type, lists the allowed request headers and methods, and adds
// two Vary values after the usual pair.
const Lines kPreflightHeaders = {
    "Access-Control-Allow-Headers: Origin,Content-Type,Accept-Encoding",
    "Access-Control-Allow-Methods: GET,HEAD,PUT,PATCH,POST,DELETE",
    "Access-Control-Allow-Origin: *",
    "Vary: Accept-Encoding",
    "Vary: Origin",
    "Vary: Access-Control-Request-Method",
    "Vary: Access-Control-Request-Headers"};

// Every header line of the answer, in the order it is written.
Lines HeaderLines(const Response& response) {
  Lines lines;
  // fields() keeps every value of a name, so Vary yields one line per value, in stored order.
  for (const auto& [name, values] : response.headers.fields()) {
    for (const std::string& value : values) lines.push_back(name + ": " + value);
  }
  return lines;
}

// Adds one expected line and puts it in name order. stable_sort compares only the text before the
// colon, so lines with the same name keep their order. Adding Www-Authenticate to
// kPlainJsonHeaders places it last, after both Vary lines, since W sorts after V.
Lines With(Lines lines, const std::string& line) {
  lines.push_back(line);
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return a.substr(0, a.find(':')) < b.substr(0, b.find(':'));
  });
  return lines;
}

// Expected compact error body; the message is pasted in unescaped, so this suits only messages
// without quotes or backslashes.
std::string MessageBody(const std::string& message) {
  return "{\"message\":\"" + message + "\"}\n";
}

// Each test gets a fresh chain with the router below and a credential callback bound to Check.
// check_calls_, checked_password_ and seen_param_ are declared before chain_, so they are built
// before the chain whose callback and handlers write to them.
class ChainTest : public ::testing::Test {
 protected:
  // SetRequestTarget fills in the path and target; a target the parser refuses is flagged but
  // still handled. Returning the whole Context lets tests read the request as routed as well as
  // the response.
  Context Run(std::string method, std::string_view target, Headers headers = {}) {
    Request request;
    request.method = std::move(method);
    request.headers = std::move(headers);
    EXPECT_TRUE(SetRequestTarget(target, request)) << target;
    return chain_.Handle(std::move(request));
  }

  Router MakeRouter() {
    // The Route flag says whether Basic credentials are needed: open routes never call Check, and
    // basic routes call it before the handler.
    auto open = [](Handler handler) { return Route{std::move(handler), false}; };
    auto basic = [](Handler handler) { return Route{std::move(handler), true}; };
    Router router;
    router.Add("GET", "/api/version",
               open([](Context& c) { return c.JSON(200, Version{"0.0.6"}); }));
    // Takes any path under /api/v1 that no route below matches. The tests show it serves every
    // method in kKnownMethods but OPTIONS, so only an unknown method there gets 405; with valid
    // credentials the answer is 404.
    router.AddCatchAll("/api/v1", basic([](Context&) -> HandlerResult { return NotFoundError(); }));
    router.Add("GET", "/api/v1/workspaces", open([](Context& c) {
                 return c.JSON(200, Listing{"all", {"ws1", "ws2"}});
               }));
    // Echoes the workspace id the helper reads from the Authorization header, so the body shows
    // how the credentials were read; it is empty when the helper finds none.
    router.Add("PATCH", "/api/v1/workspaces", basic([](Context& c) {
                 return c.JSON(
                     200,
                     Listing{helper::LoggedinWrokspaceId(c.request().Header("Authorization")), {}});
               }));
    // Stores the :id parameter in the fixture for the parameter test; JSONString with an empty
    // string gives a body of "" followed by a newline.
    router.Add("PATCH", "/api/v1/images/:id", basic([this](Context& c) {
                 seen_param_ = std::string(c.Param("id"));
                 return c.JSONString(200, "");
               }));
    // These static group routes next to images/:id give the 405 cases: GET on group/sort and PATCH
    // on group match a path but not a method.
    router.Add("POST", "/api/v1/images/group",
               basic([](Context& c) { return c.JSONString(200, ""); }));
    router.Add("GET", "/api/v1/images/group/:id", basic([](Context& c) {
                 return c.JSON(200, Listing{"group", {}});
               }));
    router.Add("PATCH", "/api/v1/images/group/sort",
               basic([](Context& c) { return c.JSONString(200, ""); }));
    // The IOError text reaches only the console line; the client gets the generic 500 body.
    router.Add("GET", "/api/v1/fail", basic([](Context&) -> HandlerResult {
                 return InternalError(Error::IOError("disk on fire"));
               }));
    // An open route whose 400 message, unlike the cause of a 500, is shown to the client.
    router.Add("POST", "/api/v1/tags", open([](Context&) -> HandlerResult {
                 return Fail(400, "Request body can't be empty");
               }));
    // Both 204 routes end with an empty body, even the one that asks for JSON.
    router.Add("DELETE", "/api/v1/tags/:id", basic([](Context& c) { return c.NoContent(204); }));
    router.Add("POST", "/api/v1/tags/:id/favorite",
               basic([](Context& c) { return c.JSON(204, Version{"dropped"}); }));
    // Succeeds without writing anything; the gzip test expects such an answer to be a 200 with no
    // compression.
    router.Add("GET", "/api/v1/silent", open([](Context&) -> HandlerResult { return {}; }));
    // Answers by itself, then fails: the answer stands.
    router.Add("GET", "/api/v1/committed", open([](Context& c) -> HandlerResult {
                 (void)c.JSON(400, http::ErrorMessage{"invalid tag_id"});
                 // The tests expect this error to be dropped: the 400 already written stays, and
                 // nothing is printed.
                 return InternalError(Error::Internal("after the answer"));
               }));
    return router;
  }

  // Counts each call and keeps the last password. The boom user yields an error, which the chain
  // answers with 500. Otherwise the check is true only for ws1:secret and ws2:a:b, and false gives
  // 401.
  Result<bool> Check(std::string_view user, std::string_view password) {
    ++check_calls_;
    checked_password_ = std::string(password);
    if (user == "boom") return std::unexpected(Error::IOError("cannot read access_token.json"));
    return (user == "ws1" && password == "secret") || (user == "ws2" && password == "a:b");
  }

  int check_calls_ = 0;
  std::string checked_password_;
  std::string seen_param_;
  Chain chain_{MakeRouter(), [this](std::string_view user, std::string_view password) {
                 return Check(user, password);
               }};
};

TEST_F(ChainTest, AnswersJsonWithCrossOriginAndVaryHeaders) {
  // An open route: with no Accept-Encoding there is no gzip, and Check is never called.
  const Context context = Run("GET", "/api/version");
  const Response& response = context.response();
  EXPECT_EQ(response.status, 200u);
  EXPECT_EQ(HeaderLines(response), kPlainJsonHeaders);
  EXPECT_EQ(response.body, "{\"version\":\"0.0.6\"}\n");
  EXPECT_FALSE(response.gzip);
  EXPECT_EQ(check_calls_, 0);
}

TEST_F(ChainTest, RemovesOneTrailingSlashBeforeRouting) {
  // Only one trailing slash comes off. A doubled slash leaves one behind and misses the route, the
  // root stays /, and the query is kept and rejoined to the trimmed path in target.
  static const struct {
    const char* target;
    unsigned status;
    std::string body;
    const char* path;  // as the handler sees it
    const char* target_after;
  } kCases[] = {
      {"/api/version/", 200, "{\"version\":\"0.0.6\"}\n", "/api/version", "/api/version"},
      {"/api/version/?pretty", 200, "{\n  \"version\": \"0.0.6\"\n}\n", "/api/version",
       "/api/version?pretty"},
      {"/api/version//", 404, MessageBody("Not Found"), "/api/version/", "/api/version/"},
      {"/", 404, MessageBody("Not Found"), "/", "/"},
      {"//", 404, MessageBody("Not Found"), "/", "/"},
      {"/nothing/?a=b", 404, MessageBody("Not Found"), "/nothing", "/nothing?a=b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.target);
    const Context context = Run("GET", c.target);
    EXPECT_EQ(context.response().status, c.status);
    EXPECT_EQ(context.response().body, c.body);
    EXPECT_EQ(context.request().path, c.path);
    EXPECT_EQ(context.request().target, c.target_after);
  }
}

// 404 and 405 come from routing, before and without any authentication.
TEST_F(ChainTest, UnroutedRequestsAreNotFoundOrMethodNotAllowed) {
  static const struct {
    const char* method;
    const char* target;
    unsigned status;
    const char* message;
  } kCases[] = {
      {"GET", "/nothing", 404, "Not Found"},
      {"GET", "/api", 404, "Not Found"},
      {"GET", "/api/v1x", 404, "Not Found"},
      {"FOO", "/nothing", 404, "Not Found"},
      {"PUT", "/api/v1/workspaces", 405, "Method Not Allowed"},
      {"GET", "/api/v1/images/group/sort", 405, "Method Not Allowed"},
      {"PATCH", "/api/v1/images/group", 405, "Method Not Allowed"},
      {"POST", "/api/version", 405, "Method Not Allowed"},
      {"FOO", "/api/version", 405, "Method Not Allowed"},
      {"FOO", "/api/v1/foo", 405, "Method Not Allowed"},
      {"FOO", "/api/v1", 405, "Method Not Allowed"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const Context context = Run(c.method, c.target);
    EXPECT_EQ(context.response().status, c.status);
    EXPECT_EQ(HeaderLines(context.response()), kPlainJsonHeaders);
    EXPECT_EQ(context.response().body, MessageBody(c.message));
  }
  // Some cases fall under the basic /api/v1 catch-all, yet none reached Check, because routing
  // fails first.
  EXPECT_EQ(check_calls_, 0);
}

TEST_F(ChainTest, CatchAllNeedsCredentialsThenAnswersNotFound) {
  for (std::string_view method : kKnownMethods) {
    // OPTIONS is left out because preflight is answered before routing and authentication, as a
    // later test shows.
    if (method == "OPTIONS") continue;
    for (const char* target : {"/api/v1", "/api/v1/", "/api/v1/foo", "/api/v1/foo/bar?x=1",
                               "/api/v1/workspaces/nothing"}) {
      SCOPED_TRACE(std::string(method) + " " + target);
      // HEAD keeps the status and headers of the answer it mirrors but sends no body.
      const bool head = method == "HEAD";

      const Context refused = Run(std::string(method), target);
      EXPECT_EQ(refused.response().status, 401u);
      // A 401 names the Basic scheme; the header is absent once the credentials pass.
      EXPECT_EQ(refused.response().headers.Get("Www-Authenticate"), "basic realm=Restricted");
      EXPECT_EQ(refused.response().body, head ? "" : MessageBody("Unauthorized"));

      const Context answered = Run(std::string(method), target, {{"Authorization", kWs1}});
      EXPECT_EQ(answered.response().status, 404u);
      EXPECT_FALSE(answered.response().headers.Has("Www-Authenticate"));
      EXPECT_EQ(answered.response().body, head ? "" : MessageBody("Not Found"));
    }
  }
}

TEST_F(ChainTest, BasicAuthenticationRules) {
  // The scheme word matches in any letter case, but user names must match exactly, so WS1 is
  // refused. A payload that cannot be decoded, whether unpadded or led by a second space, gives
  // 500 rather than 401, as does a check that fails.
  static const struct {
    std::optional<std::string> authorization;
    unsigned status;
    std::string body;
  } kCases[] = {
      {kWs1, 200, "{\"name\":\"ws1\",\"ids\":[]}\n"},
      {"BASIC d3MxOnNlY3JldA==", 200, "{\"name\":\"ws1\",\"ids\":[]}\n"},
      {"basic d3MxOnNlY3JldA==", 200, "{\"name\":\"ws1\",\"ids\":[]}\n"},
      {kWs2, 200, "{\"name\":\"ws2\",\"ids\":[]}\n"},  // the password holds a colon
      // Any sixth character passes the check; the handler then finds no
      // workspace id, since that reading wants a space.
      {"Basic_d3MxOnNlY3JldA==", 200, "{\"name\":\"\",\"ids\":[]}\n"},
      {std::nullopt, 401, MessageBody("Unauthorized")},
      {"", 401, MessageBody("Unauthorized")},
      {"Basic", 401, MessageBody("Unauthorized")},
      {"Basic ", 401, MessageBody("Unauthorized")},
      {"Bearer d3MxOnNlY3JldA==", 401, MessageBody("Unauthorized")},
      {kWs1Wrong, 401, MessageBody("Unauthorized")},
      {kWs1Upper, 401, MessageBody("Unauthorized")},
      {kWs1NoColon, 401, MessageBody("Unauthorized")},
      {kWs1Unpadded, 500, MessageBody("Internal Server Error")},
      {"Basic  d3MxOnNlY3JldA==", 500, MessageBody("Internal Server Error")},
      {kBoom, 500, MessageBody("Internal Server Error")},  // the check itself fails
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.authorization.value_or("<absent>"));
    Headers headers;
    if (c.authorization) headers.emplace_back("Authorization", *c.authorization);
    const Context context = Run("PATCH", "/api/v1/workspaces", headers);
    const Response& response = context.response();
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    // Only 401 answers add Www-Authenticate; every other status keeps the plain JSON header set.
    EXPECT_EQ(HeaderLines(response),
              c.status == 401 ? With(kPlainJsonHeaders, "Www-Authenticate: basic realm=Restricted")
                              : kPlainJsonHeaders);
  }
}

TEST_F(ChainTest, CredentialCheckGetsThePasswordAfterTheFirstColon) {
  (void)Run("PATCH", "/api/v1/workspaces", {{"Authorization", kWs2}});
  EXPECT_EQ(check_calls_, 1);
  EXPECT_EQ(checked_password_, "a:b");

  // Credentials that cannot be read never reach the check.
  check_calls_ = 0;
  // check_calls_ was reset just before, so any of these four calls that reached Check would show.
  for (const char* authorization : {kWs1NoColon, kWs1Unpadded, "Bearer x:y", "Basic "}) {
    (void)Run("PATCH", "/api/v1/workspaces", {{"Authorization", authorization}});
  }
  EXPECT_EQ(check_calls_, 0);
}

TEST_F(ChainTest, ErrorResponseHidesInternalDetail) {
  // A 500 replaces the handler's cause with a fixed message, while a 400 from Fail keeps its own
  // text.
  Context context = Run("GET", "/api/v1/fail", {{"Authorization", kWs1}});
  EXPECT_EQ(context.response().status, 500u);
  EXPECT_EQ(HeaderLines(context.response()), kPlainJsonHeaders);
  EXPECT_EQ(context.response().body, MessageBody("Internal Server Error"));

  context = Run("POST", "/api/v1/tags");
  EXPECT_EQ(context.response().status, 400u);
  EXPECT_EQ(context.response().body, MessageBody("Request body can't be empty"));

  // A handler that answered before failing keeps its answer.
  context = Run("GET", "/api/v1/committed");
  EXPECT_EQ(context.response().status, 400u);
  EXPECT_EQ(HeaderLines(context.response()), kPlainJsonHeaders);
  EXPECT_EQ(context.response().body, "{\"error_message\":\"invalid tag_id\"}\n");
}

TEST_F(ChainTest, InternalFailuresPrintTheirCauseWithoutCredentials) {
  // Each 500 prints one line: tolva, then the method and the path without its query, then the
  // cause. The cause may come from the handler, the credential check or Base64 decoding.
  static const struct {
    const char* target;
    const char* authorization;
    std::string line;  // printed on the console
  } cases[] = {
      {"/api/v1/fail?token=x", kWs1, "tolva: GET /api/v1/fail: disk on fire\n"},
      {"/api/v1/workspaces/x", kBoom,
       "tolva: GET /api/v1/workspaces/x: cannot read access_token.json\n"},
      {"/api/v1/fail", kWs1Unpadded,
       "tolva: GET /api/v1/fail: illegal base64 data at input byte 14\n"},
      // Answered without a 500: nothing printed.
      {"/api/v1/fail", kWs1Wrong, ""},
      {"/api/v1/committed", kWs1, ""},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    Context context = Run("GET", c.target, {{"Authorization", c.authorization}});
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, c.line) << c.target << " " << c.authorization;
    if (!c.line.empty()) {
      EXPECT_EQ(context.response().body, MessageBody("Internal Server Error"));
    }
    // substr(6) skips the six characters of "Basic ", so this checks that the encoded credentials
    // never appear in the printed line.
    EXPECT_EQ(printed.find(std::string_view(c.authorization).substr(6)), std::string::npos);
  }
}

TEST_F(ChainTest, PrettyQueryIndentsAnswersAndErrors) {
  // Indentation is on when a query key is exactly pretty, whatever its value, even false; Pretty
  // and prettyx leave it off, and error bodies follow the same rule.
  static const struct {
    const char* target;
    std::string body;
  } kCases[] = {
      {"/api/v1/workspaces?pretty",
       "{\n  \"name\": \"all\",\n  \"ids\": [\n    \"ws1\",\n    \"ws2\"\n  ]\n}\n"},
      {"/api/v1/workspaces?x=1&pretty=false",
       "{\n  \"name\": \"all\",\n  \"ids\": [\n    \"ws1\",\n    \"ws2\"\n  ]\n}\n"},
      {"/api/v1/workspaces?Pretty", "{\"name\":\"all\",\"ids\":[\"ws1\",\"ws2\"]}\n"},
      {"/api/v1/workspaces?prettyx", "{\"name\":\"all\",\"ids\":[\"ws1\",\"ws2\"]}\n"},
      {"/nothing?pretty", "{\n  \"message\": \"Not Found\"\n}\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(Run("GET", c.target).response().body, c.body);
  }
}

TEST_F(ChainTest, GzipIsSetUpOnlyForAnswersWithABody) {
  // Lower-case gzip anywhere in Accept-Encoding turns compression on, x-gzip included, but GZIP
  // does not. Error answers made by the chain (404, 405, 401, 500) stay plain, while a handler's
  // own 400 is compressed.
  static const struct {
    const char* method;
    const char* target;
    const char* accept_encoding;
    unsigned status;
    bool gzip;
  } kCases[] = {
      {"GET", "/api/version", "gzip", 200, true},
      {"GET", "/api/version", "gzip, deflate, br", 200, true},
      {"GET", "/api/version", "gzip;q=0", 200, true},  // quality values are not read
      {"GET", "/api/version", "x-gzip", 200, true},
      {"GET", "/api/version", "deflate", 200, false},
      {"GET", "/api/version", "GZIP", 200, false},
      {"GET", "/api/version", nullptr, 200, false},
      // A handler's own error answer has a body and is compressed.
      {"GET", "/api/v1/committed", "gzip", 400, true},
      // Error responses come after compression and go out plain.
      {"GET", "/nothing", "gzip", 404, false},
      {"PUT", "/api/v1/workspaces", "gzip", 405, false},
      {"PATCH", "/api/v1/workspaces", "gzip", 401, false},
      {"GET", "/api/v1/fail", "gzip", 500, false},
      // No body, no compression.
      {"DELETE", "/api/v1/tags/t1", "gzip", 204, false},
      {"POST", "/api/v1/tags/t1/favorite", "gzip", 204, false},
      {"GET", "/api/v1/silent", "gzip", 200, false},
      {"OPTIONS", "/api/version", "gzip", 204, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target + " " +
                 (c.accept_encoding ? c.accept_encoding : "<none>"));
    Headers headers;
    if (c.accept_encoding) headers.emplace_back("Accept-Encoding", c.accept_encoding);
    // GET on /api/v1/workspaces is open, and its PUT and PATCH cases need no credentials to give
    // 405 and 401; every other target gets valid credentials.
    if (std::string_view(c.target) != "/api/v1/workspaces") {
      headers.emplace_back("Authorization", kWs1);
    }
    const Context context = Run(c.method, c.target, headers);
    const Response& response = context.response();
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.gzip, c.gzip);
    // Content-Encoding: gzip is present exactly when the gzip flag is set.
    EXPECT_EQ(response.headers.Get("Content-Encoding"),
              c.gzip ? std::optional<std::string_view>("gzip") : std::nullopt);
    // The body stays plain here; the writer compresses it.
    if (c.gzip) {
      EXPECT_EQ(response.body.front(), '{');
    }
    // Every answer, compressed or not, starts its Vary list with Accept-Encoding.
    const auto vary = response.headers.fields().find("Vary");
    ASSERT_NE(vary, response.headers.fields().end());
    EXPECT_EQ(vary->second.front(), "Accept-Encoding");
  }
}

TEST_F(ChainTest, NoContentAnswersHaveNoBody) {
  const Context deleted = Run("DELETE", "/api/v1/tags/t1", {{"Authorization", kWs1}});
  EXPECT_EQ(deleted.response().status, 204u);
  EXPECT_EQ(deleted.response().body, "");
  // A 204 carries no Content-Type, only the cross-origin and Vary lines.
  EXPECT_EQ(HeaderLines(deleted.response()),
            (Lines{"Access-Control-Allow-Origin: *", "Vary: Accept-Encoding", "Vary: Origin"}));

  const Context json = Run("POST", "/api/v1/tags/t1/favorite", {{"Authorization", kWs1}});
  EXPECT_EQ(json.response().status, 204u);
  EXPECT_EQ(json.response().body, "");
}

TEST_F(ChainTest, PreflightIsAnsweredOnAnyPathWithoutCredentials) {
  // Every target, even * and paths no route knows, gets the same 204 preflight. This holds whether
  // credentials are absent or undecodable and whether gzip is offered.
  for (const char* target : {"/api/version", "/api/v1/workspaces", "/api/v1/foo", "/api/v1",
                             "/nothing", "/api/v1/images/group/sort", "/", "*"}) {
    for (const Headers& headers :
         {Headers{}, Headers{{"Authorization", kWs1Unpadded}, {"Accept-Encoding", "gzip"}},
          Headers{{"Origin", "http://localhost:3000"},
                  {"Access-Control-Request-Method", "PATCH"}}}) {
      SCOPED_TRACE(target);
      const Context context = Run("OPTIONS", target, headers);
      const Response& response = context.response();
      EXPECT_EQ(response.status, 204u);
      EXPECT_EQ(HeaderLines(response), kPreflightHeaders);
      EXPECT_EQ(response.body, "");
      EXPECT_FALSE(response.gzip);
    }
  }
  EXPECT_EQ(check_calls_, 0);
}

TEST_F(ChainTest, HeadErrorAnswersCarryNoBody) {
  // Bodyless answers lose Content-Type as well.
  const Lines kBare = {"Access-Control-Allow-Origin: *", "Vary: Accept-Encoding", "Vary: Origin"};
  static const struct {
    const char* target;
    const char* authorization;
    unsigned status;
  } kCases[] = {
      {"/api/version", nullptr, 405},     {"/nothing", nullptr, 404}, {"/api/v1/foo", nullptr, 401},
      {"/api/v1/foo", kWs1Unpadded, 500}, {"/api/v1/foo", kWs1, 404},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.target);
    Headers headers = {{"Accept-Encoding", "gzip"}};
    if (c.authorization) headers.emplace_back("Authorization", c.authorization);
    const Context context = Run("HEAD", c.target, headers);
    const Response& response = context.response();
    EXPECT_EQ(response.status, c.status);
    // Each HEAD answer is marked committed, with an empty body and no gzip, whichever stage
    // produced it: routing, authentication or the catch-all.
    EXPECT_TRUE(response.committed);
    EXPECT_EQ(response.body, "");
    EXPECT_FALSE(response.gzip);
    EXPECT_EQ(HeaderLines(response),
              c.status == 401 ? With(kBare, "Www-Authenticate: basic realm=Restricted") : kBare);
  }
}

// A foreign page's request is answered before routing, authentication and
// the handler, without cross-origin headers, and the console names the
// header that refused it.
TEST_F(ChainTest, ForeignHostOrOriginIsForbiddenBeforeAnythingElse) {
  static const struct {
    const char* method;
    const char* target;
    Headers headers;
    const char* line;
  } kCases[] = {
      {"GET",
       "/api/version",
       {{"Host", "evil.test:22113"}},
       "tolva: GET /api/version: refused Host \"evil.test:22113\"\n"},
      {"PATCH",
       "/api/v1/images/img1?token=x",
       {{"Host", "localhost"}, {"Origin", "http://evil.test"}, {"Authorization", kWs1}},
       "tolva: PATCH /api/v1/images/img1: refused Origin \"http://evil.test\"\n"},
      {"OPTIONS",
       "/api/v1/workspaces",
       {{"Origin", "https://localhost.evil.test"}, {"Access-Control-Request-Method", "POST"}},
       "tolva: OPTIONS /api/v1/workspaces: refused Origin \"https://localhost.evil.test\"\n"},
      {"GET",
       "/nothing/",
       {{"Host", "127.0.0.1.nip.io"}, {"Accept-Encoding", "gzip"}},
       "tolva: GET /nothing/: refused Host \"127.0.0.1.nip.io\"\n"},
      {"HEAD",
       "/api/version",
       {{"Host", "0.0.0.0"}},
       "tolva: HEAD /api/version: refused Host \"0.0.0.0\"\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    // Cleared so that the PATCH case would show a value if the images handler ran despite the
    // refusal.
    seen_param_.clear();
    ::testing::internal::CaptureStdout();
    const Context context = Run(c.method, c.target, c.headers);
    // The printed path is the one sent, trailing slash included, minus the query, so the refusal
    // comes before the slash is trimmed.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    const Response& response = context.response();
    const bool head = std::string_view(c.method) == "HEAD";
    EXPECT_EQ(response.status, 403u);
    // A refusal carries no cross-origin or Vary lines, only Content-Type, and no header at all for
    // HEAD.
    EXPECT_EQ(HeaderLines(response),
              head ? Lines{} : Lines{"Content-Type: application/json; charset=UTF-8"});
    EXPECT_EQ(response.body, head ? "" : MessageBody("Forbidden"));
    EXPECT_FALSE(response.gzip);
    EXPECT_EQ(seen_param_, "");
  }
  EXPECT_EQ(check_calls_, 0);
}

// A parameter is the segment of the path the router matched: the decoded
// path for a standard encoding, else the path as sent, escapes and all.
TEST_F(ChainTest, RouteParametersFollowTheRoutedPath) {
  static const struct {
    const char* target;
    const char* id;
  } kCases[] = {
      {"/api/v1/images/img1", "img1"},
      {"/api/v1/images/a%20b", "a b"},
      {"/api/v1/images/%E3%81%82", "\xE3\x81\x82"},
      {"/api/v1/images/%e3%81%82", "%e3%81%82"},
      {"/api/v1/images/a%2Fb", "a%2Fb"},
      {"/api/v1/images/a%2Fb/", "a%2Fb"},
      {"/api/v1/images/img1/?pretty", "img1"},
  };
  // A %2F leaves the path in its sent form, so the segment stays a%2Fb instead of splitting at a
  // decoded slash; lower-case hex is kept raw too. The trailing slash and the query still come off
  // before matching.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.target);
    // Starting value that shows when the handler was never reached.
    seen_param_ = "<not called>";
    const Context context = Run("PATCH", c.target, {{"Authorization", kWs1}});
    EXPECT_EQ(context.response().status, 200u);
    EXPECT_EQ(context.response().body, "\"\"\n");
    EXPECT_EQ(seen_param_, c.id);
  }
}

}  // namespace
}  // namespace tolva::http
