/*
 * Tests Bind, which fills a request record from a Context. BindRequest builds a Request from a
 * Sent description (target, Content-Type, body and declared length) and hands the Context and a
 * fresh ReqSample to Bind. The tests fix which source Bind reads: the JSON body when it has
 * content or no declared length, and the query string only for GET and DELETE with an empty
 * declared body. They also fix the status and exact message of each failure: 400 for empty,
 * cut-off or malformed bodies and bad query values, 415 for other content types.
 */
#include "http/binder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tolva::http {
namespace {

using namespace std::string_literals;

// A nested record, so type errors inside it report a dotted field path such as a.b.
struct Inner {
  int64_t b = 0;
  static constexpr auto JsonFields() { return std::tuple(json::Field("b", &Inner::b)); }
};

// A request record whose own field names differ from its JSON names.
struct ReqSample {
  std::string workspace_id;
  int64_t count = 0;
  bool flag = false;
  Inner a;
  static constexpr auto JsonFields() {
    // The first name of each Field is what the query binding matches, letter case aside; the
    // second is the JSON key the body matches, also regardless of case, as "COUNT" shows.
    return std::tuple(json::Field("WorkspaceId", "workspace_id", &ReqSample::workspace_id),
                      json::Field("Count", "count", &ReqSample::count),
                      json::Field("Flag", "flag", &ReqSample::flag),
                      json::Field("A", "a", &ReqSample::a));
  }
};

// The request to bind, set up by chained calls: Sent().Method("GET").Body(...).
struct Sent {
  // The defaults describe a POST to /x with a JSON type and an empty declared body, which Bind
  // refuses; each test changes only what it checks.
  std::string method = "POST";
  std::string target = "/x";
  std::optional<std::string> content_type = "application/json";
  std::string body;
  // Sent chunked, without a declared length; else the body's length is
  // declared.
  bool chunked = false;

  // Each setter returns *this through the comma operator so calls chain on a temporary.
  Sent& Method(std::string m) { return method = std::move(m), *this; }
  Sent& Target(std::string t) { return target = std::move(t), *this; }
  Sent& Type(std::optional<std::string> t) { return content_type = std::move(t), *this; }
  Sent& Body(std::string b) { return body = std::move(b), *this; }
  Sent& Chunked() { return chunked = true, *this; }
};

struct Bound {
  HandlerResult result;
  ReqSample record;
};

Bound BindRequest(const Sent& sent) {
  Request request;
  request.method = sent.method;
  // A target that cannot be set is recorded as a failure, but binding still runs.
  EXPECT_TRUE(SetRequestTarget(sent.target, request));
  if (sent.content_type) request.headers.emplace_back("Content-Type", *sent.content_type);
  request.body = sent.body;
  // Unless chunked, the declared length is the body size, so an empty body is declared as zero,
  // the case that selects the query for GET and DELETE.
  request.content_length = sent.chunked ? std::nullopt : std::optional<uint64_t>(sent.body.size());
  Context context(std::move(request));
  Bound bound;
  bound.result = Bind(context, bound.record);
  return bound;
}

// Asserting failure first means error() is read only on a failed result; status and message are
// both compared exactly.
void ExpectFailure(const Bound& bound, unsigned status, const std::string& message) {
  ASSERT_FALSE(bound.result) << "bound without failure";
  EXPECT_EQ(bound.result.error().status, status);
  EXPECT_EQ(bound.result.error().message, message);
}

TEST(Bind, DecodesTheJsonBody) {
  // Each type here begins with the lower-case text application/json, parameters and the longer
  // subtype jsonx included; the unknown key "other" is ignored.
  for (const char* type : {"application/json", "application/json; charset=utf-8",
                           "application/json;charset=UTF-8", "application/jsonx"}) {
    SCOPED_TRACE(type);
    const Bound bound = BindRequest(Sent().Type(type).Body(
        R"({"workspace_id":"w1","COUNT":3,"flag":true,"a":{"b":7},"other":[1]})"));
    ASSERT_TRUE(bound.result) << bound.result.error().message;
    EXPECT_EQ(bound.record.workspace_id, "w1");
    EXPECT_EQ(bound.record.count, 3);
    EXPECT_TRUE(bound.record.flag);
    EXPECT_EQ(bound.record.a.b, 7);
  }
}

TEST(Bind, OnlyTheFirstJsonValueCounts) {
  // Decoding stops after the first complete value, so trailing text, a second object or a stray
  // bracket after it do not fail the bind.
  for (const char* body : {R"({"count":1} trailing text)", R"({"count":1}{"count":2})",
                           "{\"count\":1}\n{", " \n{\"count\":1}]"}) {
    SCOPED_TRACE(body);
    const Bound bound = BindRequest(Sent().Body(body));
    ASSERT_TRUE(bound.result) << bound.result.error().message;
    EXPECT_EQ(bound.record.count, 1);
  }
}

TEST(Bind, EmptyDeclaredBodyBindsTheQueryOnlyForGetAndDelete) {
  for (const char* method : {"GET", "DELETE"}) {
    SCOPED_TRACE(method);
    // Own field names, letter case aside; JSON names and unknown names are
    // not used.
    Bound bound = BindRequest(Sent()
                                  .Method(method)
                                  .Target("/x?WORKSPACEID=w1&count=5&flag=1&workspace_id=w2&a=9")
                                  .Type(std::nullopt));
    ASSERT_TRUE(bound.result) << bound.result.error().message;
    EXPECT_EQ(bound.record.workspace_id, "w1");
    EXPECT_EQ(bound.record.count, 5);
    EXPECT_TRUE(bound.record.flag);
    EXPECT_EQ(bound.record.a.b, 0);

    // An ordinary request fills nothing and succeeds.
    bound = BindRequest(Sent().Method(method).Target("/x?pretty").Type(std::nullopt));
    ASSERT_TRUE(bound.result) << bound.result.error().message;
    EXPECT_EQ(bound.record.workspace_id, "");

    // A query value that does not convert to the field's type fails with 400 and names the
    // parameter.
    bound = BindRequest(Sent().Method(method).Target("/x?count=many"));
    ExpectFailure(bound, 400, "invalid value for query parameter count");
  }
  // Other methods never fall back to the query: an empty declared body is refused with or without
  // a content type.
  for (const char* method : {"POST", "PATCH", "PUT"}) {
    SCOPED_TRACE(method);
    ExpectFailure(BindRequest(Sent().Method(method)), 400, "Request body can't be empty");
    ExpectFailure(BindRequest(Sent().Method(method).Type(std::nullopt)), 400,
                  "Request body can't be empty");
  }
}

TEST(Bind, GetWithABodyDecodesTheBody) {
  // With a body present, the body wins and the query's count=5 is not used.
  const Bound bound = BindRequest(Sent().Method("GET").Target("/x?count=5").Body("{\"count\":2}"));
  ASSERT_TRUE(bound.result) << bound.result.error().message;
  EXPECT_EQ(bound.record.count, 2);
}

TEST(Bind, OtherContentTypesAreUnsupported) {
  // The type is compared case-sensitively and untrimmed, and a missing header fails the same way;
  // the chunked empty body gets 415, not EOF, so the type is checked before the body is decoded.
  for (const std::optional<std::string>& type :
       {std::optional<std::string>("text/plain"), std::optional<std::string>("Application/JSON"),
        std::optional<std::string>(" application/json"), std::optional<std::string>(""),
        std::optional<std::string>()}) {
    SCOPED_TRACE(type.value_or("<none>"));
    ExpectFailure(BindRequest(Sent().Type(type).Body("{\"count\":1}")), 415,
                  "Unsupported Media Type");
    ExpectFailure(BindRequest(Sent().Type(type).Body("").Chunked()), 415, "Unsupported Media Type");
  }
}

// A body sent without a declared length counts as non-empty and is decoded.
TEST(Bind, EmptyOrCutOffBodies) {
  static const struct {
    const char* body;
    const char* message;
  } kCases[] = {
      {"", "EOF"},
      {" \r\n\t", "EOF"},
      {"{", "unexpected EOF"},
      {"{\"count\":", "unexpected EOF"},
      {"{\"count\": 12", "unexpected EOF"},
      {"{\"workspace_id\":\"w", "unexpected EOF"},
      {"[", "unexpected EOF"},
      {"tru", "unexpected EOF"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    ExpectFailure(BindRequest(Sent().Body(c.body).Chunked()), 400, c.message);
  }
  // A declared length with a cut-off body fails exactly like the chunked case.
  ExpectFailure(BindRequest(Sent().Body("{\"count\":")), 400, "unexpected EOF");
}

// The offset counts the bytes read up to and including the one the parser
// could not take, escapes included; the description names the byte that is
// there.
TEST(Bind, SyntaxErrorsNameTheOffset) {
  // For {"count":} the '}' is the 10th byte, so offset=10; for " \0" the NUL is the 2nd byte, so
  // offset=2.
  static const struct {
    std::string body;
    size_t offset;
    std::string description;  // "" for the parser's own, not checked
  } kCases[] = {
      {"{\"count\":}", 10, ""},          // no value
      {"x", 1, ""},                      // no JSON at all
      {"{\"count\":1,}", 12, ""},        // a comma before the end
      {"{count:1}", 2, ""},              // an unquoted name
      {"  {\"a\":{\"b\":01}}", 14, ""},  // a leading zero, deep inside
      // A NUL byte is no end of input: the body is malformed, not empty.
      {"\0{\"count\":1}"s, 1, "invalid character NUL"},
      {" \0"s, 2, "invalid character NUL"},
      // A delimiter where a value must begin.
      {"}", 1, "invalid character '}' looking for beginning of value"},
      {" ]", 2, "invalid character ']' looking for beginning of value"},
      {",", 1, "invalid character ',' looking for beginning of value"},
      {"\n:", 2, "invalid character ':' looking for beginning of value"},
      // Escapes: the byte that breaks the escape, not its backslash.
      {R"({"a":"\x"})", 8, ""},
      {R"("\u12")", 6, ""},
      {R"("\u12G4")", 6, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    const Bound bound = BindRequest(Sent().Body(c.body));
    ASSERT_FALSE(bound.result);
    EXPECT_EQ(bound.result.error().status, 400u);
    // Only the prefix is fixed for the parser's own descriptions, but they must not be empty.
    const std::string prefix = "Syntax error: offset=" + std::to_string(c.offset) + ", error=";
    EXPECT_TRUE(bound.result.error().message.starts_with(prefix)) << bound.result.error().message;
    EXPECT_GT(bound.result.error().message.size(), prefix.size()) << "no description";
    if (!c.description.empty()) {
      EXPECT_EQ(bound.result.error().message, prefix + c.description);
    }
  }
}

TEST(Bind, TypeErrorsNameTheFieldPathAndOffset) {
  // Offsets count through a scalar value's last byte but only through the opening bracket of an
  // object or array: {"count":"5"} gives 12, the closing quote, while {"count":{"x":1}} gives 10,
  // the '{'.
  static const struct {
    const char* body;
    const char* message;
  } kCases[] = {
      {R"({"a":{"b":"x"}})",
       "Unmarshal type error: expected=integer, got=string, field=a.b, offset=13"},
      {R"({"count":"5"})",
       "Unmarshal type error: expected=integer, got=string, field=count, offset=12"},
      {R"({"count":"a\"b"})",
       "Unmarshal type error: expected=integer, got=string, field=count, offset=15"},
      {R"({"flag":1})", "Unmarshal type error: expected=bool, got=number, field=flag, offset=9"},
      {R"({"workspace_id":[1, 2]})",
       "Unmarshal type error: expected=string, got=array, field=workspace_id, offset=17"},
      {R"({"a":true})", "Unmarshal type error: expected=object, got=bool, field=a, offset=9"},
      {R"({"count":{"x":1}})",
       "Unmarshal type error: expected=integer, got=object, field=count, offset=10"},
      // The first ill-typed value is reported.
      {R"({"count":true,"flag":"x"})",
       "Unmarshal type error: expected=integer, got=bool, field=count, offset=13"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    ExpectFailure(BindRequest(Sent().Body(c.body)), 400, c.message);
  }
}

}  // namespace
}  // namespace tolva::http
