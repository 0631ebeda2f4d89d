// Router: finds the route for a method and path.
//
// Paths are matched segment by segment, case-sensitively. A parameter
// segment (":name") matches one whole segment. At each position a literal
// segment is tried before a parameter segment, and the first route whose
// path matches decides: when it lacks the method the answer is 405, and the
// parameter route is not tried. Paths below a catch-all prefix that no route
// matches reach the catch-all. Built once, then read-only and thread-safe.
#ifndef TOLVA_HTTP_ROUTER_H_
#define TOLVA_HTTP_ROUTER_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/handler_error.h"

namespace tolva::http {

class Context;

using Handler = std::function<HandlerResult(Context&)>;

// The ten methods the router knows, in its order.
inline constexpr std::string_view kKnownMethods[] = {
    "CONNECT", "DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PROPFIND", "PUT", "TRACE"};

struct Route {
  Handler handler;
  // Behind the Basic-authentication check.
  bool needs_auth = false;
};

class Router {
 public:
  using Params = std::vector<std::pair<std::string, std::string>>;

  enum class Outcome { kFound, kNotFound, kMethodNotAllowed };

  struct Match {
    Outcome outcome = Outcome::kNotFound;
    const Route* route = nullptr;  // set when found
    Params params;
    // The path reached the catch-all.
    bool is_catch_all = false;
  };

  Router();
  ~Router();
  Router(Router&&) noexcept;

  // Registers `route` for `method` on `path` ("/api/v1/images/:id").
  void Add(std::string_view method, std::string_view path, Route route);

  // Registers `route` for every known method on `prefix` itself and on
  // every path below it that no other route matches.
  void AddCatchAll(std::string_view prefix, Route route);

  Match Find(std::string_view method, std::string_view path) const;

 private:
  struct Node;
  const Node* MatchPath(const Node& node, const std::vector<std::string_view>& segments,
                        size_t index, Params& params) const;

  std::unique_ptr<Node> root_;
  std::string catch_all_prefix_;
  Route catch_all_;
  bool has_catch_all_ = false;
};

}  // namespace tolva::http

#endif  // TOLVA_HTTP_ROUTER_H_
