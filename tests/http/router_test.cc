#include "http/router.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "http/context.h"

namespace tolva::http {
namespace {

using Outcome = Router::Outcome;

// A route whose handler answers with its own name, so a match can be told
// apart from the others.
Route Named(std::string name) {
  return {[name](Context& context) -> HandlerResult {
            context.response().body = name;
            return {};
          },
          true};
}

// The name of the route a match found, "" when none.
std::string NameOf(const Router::Match& match) {
  if (match.route == nullptr) return "";
  Context context{Request{}};
  (void)match.route->handler(context);
  return context.response().body;
}

// The route layout of the backend, with literal and parameter segments
// sharing prefixes the way the real table does.
Router BackendLikeRouter() {
  Router router;
  router.Add("GET", "/api/version", Named("version"));
  router.AddCatchAll("/api/v1", Named("catch-all"));
  router.Add("GET", "/api/v1/workspaces", Named("get-workspaces"));
  router.Add("PATCH", "/api/v1/workspaces", Named("patch-workspaces"));
  router.Add("POST", "/api/v1/workspaces/login", Named("login"));
  router.Add("GET", "/api/v1/images", Named("get-images"));
  router.Add("PATCH", "/api/v1/images/:id", Named("patch-image"));
  router.Add("GET", "/api/v1/images/:id/file", Named("image-file"));
  router.Add("PATCH", "/api/v1/images/:id/tags", Named("patch-image-tags"));
  router.Add("DELETE", "/api/v1/images/:image_id/tags/:tag_id", Named("delete-image-tag"));
  router.Add("POST", "/api/v1/images/group", Named("post-group"));
  router.Add("GET", "/api/v1/images/group/:id", Named("get-group"));
  router.Add("DELETE", "/api/v1/images/group/:id", Named("delete-group"));
  router.Add("PATCH", "/api/v1/images/group/sort", Named("sort-group"));
  router.Add("POST", "/api/v1/tags/:id/favorite", Named("favorite"));
  return router;
}

TEST(Router, FindsRoutesAndParameters) {
  const Router router = BackendLikeRouter();
  static const struct {
    const char* method;
    const char* path;
    const char* route;
    Router::Params params;
  } kCases[] = {
      {"GET", "/api/version", "version", {}},
      {"GET", "/api/v1/workspaces", "get-workspaces", {}},
      {"PATCH", "/api/v1/workspaces", "patch-workspaces", {}},
      {"PATCH", "/api/v1/images/img1", "patch-image", {{"id", "img1"}}},
      {"GET", "/api/v1/images/img1/file", "image-file", {{"id", "img1"}}},
      {"DELETE",
       "/api/v1/images/img1/tags/t9",
       "delete-image-tag",
       {{"image_id", "img1"}, {"tag_id", "t9"}}},
      {"GET", "/api/v1/images/group/g1", "get-group", {{"id", "g1"}}},
      // A segment that names a literal elsewhere is still a parameter here.
      {"GET", "/api/v1/images/group/file", "get-group", {{"id", "file"}}},
      {"PATCH", "/api/v1/images/group/sort", "sort-group", {}},
      // A parameter's text is the segment as given, escapes and all.
      {"PATCH", "/api/v1/images/a%2Fb", "patch-image", {{"id", "a%2Fb"}}},
      {"POST", "/api/v1/tags/t1/favorite", "favorite", {{"id", "t1"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const Router::Match match = router.Find(c.method, c.path);
    EXPECT_EQ(match.outcome, Outcome::kFound);
    EXPECT_EQ(NameOf(match), c.route);
    EXPECT_EQ(match.params, c.params);
    EXPECT_FALSE(match.is_catch_all);
  }
}

// Routes share parameter nodes; each route keeps its own names.
TEST(Router, ParameterNamesBelongToTheRoute) {
  Router router;
  router.Add("GET", "/x/:a", Named("get"));
  router.Add("DELETE", "/x/:b", Named("delete"));
  router.Add("POST", "/x/:c/y/:d", Named("post"));
  EXPECT_EQ(router.Find("GET", "/x/1").params, (Router::Params{{"a", "1"}}));
  EXPECT_EQ(router.Find("DELETE", "/x/1").params, (Router::Params{{"b", "1"}}));
  EXPECT_EQ(router.Find("POST", "/x/1/y/2").params, (Router::Params{{"c", "1"}, {"d", "2"}}));
}

// The first route whose path matches decides: a literal route that lacks the
// method answers 405 and the parameter route beside it is not tried.
TEST(Router, LiteralRouteWithoutTheMethodIsMethodNotAllowed) {
  const Router router = BackendLikeRouter();
  static const struct {
    const char* method;
    const char* path;
  } kCases[] = {
      {"GET", "/api/v1/images/group/sort"},  // not a group look-up with id "sort"
      {"PATCH", "/api/v1/images/group"},     // not an image update with id "group"
      {"PATCH", "/api/v1/images/group/g1"},  // group route, not the image's tags
      {"PUT", "/api/v1/workspaces"},         // a known method, no route for it
      {"DELETE", "/api/v1/images/img1/file"},
      {"FOO", "/api/version"},  // outside the ten known methods
      {"get", "/api/version"},  // methods are case-sensitive
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const Router::Match match = router.Find(c.method, c.path);
    EXPECT_EQ(match.outcome, Outcome::kMethodNotAllowed);
    EXPECT_EQ(match.route, nullptr);
    EXPECT_TRUE(match.params.empty());
  }
}

TEST(Router, FallsBackToTheParameterWhenNoLiteralPathMatches) {
  Router router;
  router.Add("GET", "/r/lit/a", Named("literal"));
  router.Add("GET", "/r/:p/b", Named("parameter"));

  Router::Match match = router.Find("GET", "/r/lit/b");
  EXPECT_EQ(match.outcome, Outcome::kFound);
  EXPECT_EQ(NameOf(match), "parameter");
  EXPECT_EQ(match.params, (Router::Params{{"p", "lit"}}));

  match = router.Find("POST", "/r/lit/a");
  EXPECT_EQ(match.outcome, Outcome::kMethodNotAllowed);
  EXPECT_TRUE(match.params.empty());
}

TEST(Router, CatchAllTakesEveryUnmatchedPathBelowItsPrefix) {
  const Router router = BackendLikeRouter();
  for (std::string_view method : kKnownMethods) {
    for (const char* path : {"/api/v1", "/api/v1/", "/api/v1/foo", "/api/v1/foo/bar",
                             "/api/v1/workspaces/nothing", "/api/v1/tags//favorite"}) {
      SCOPED_TRACE(std::string(method) + " " + path);
      const Router::Match match = router.Find(method, path);
      EXPECT_EQ(match.outcome, Outcome::kFound);
      EXPECT_EQ(NameOf(match), "catch-all");
      EXPECT_TRUE(match.is_catch_all);
      EXPECT_TRUE(match.params.empty());
    }
  }
}

TEST(Router, UnknownMethodBelowTheCatchAllIsMethodNotAllowed) {
  const Router router = BackendLikeRouter();
  for (const char* method : {"FOO", "LINK", "patch", ""}) {
    SCOPED_TRACE(method);
    const Router::Match match = router.Find(method, "/api/v1/foo");
    EXPECT_EQ(match.outcome, Outcome::kMethodNotAllowed);
    EXPECT_EQ(match.route, nullptr);
  }
}

TEST(Router, PathsOutsideEveryRouteAreNotFound) {
  const Router router = BackendLikeRouter();
  static const struct {
    const char* method;
    const char* path;
  } kCases[] = {
      {"GET", "/"},
      {"GET", "/nothing"},
      {"GET", "/api"},
      {"GET", "/api/version/"},  // the trailing slash is the chain's business
      {"GET", "/api/version//"},
      {"GET", "/API/version"},  // case-sensitive
      {"GET", "/api/v1x"},      // shares text with the prefix, not a segment
      {"GET", "/api/v10/foo"},
      {"FOO", "/nothing"},
      {"GET", "*"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const Router::Match match = router.Find(c.method, c.path);
    EXPECT_EQ(match.outcome, Outcome::kNotFound);
    EXPECT_EQ(match.route, nullptr);
    EXPECT_FALSE(match.is_catch_all);
    EXPECT_TRUE(match.params.empty());
  }
}

}  // namespace
}  // namespace tolva::http
