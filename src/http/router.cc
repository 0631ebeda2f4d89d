/*
 * Keeps routes in a tree with one node per path segment; each node has literal children keyed by
 * text and at most one parameter child. Add walks or grows the tree and records the route, and
 * that route's own parameter names, on the last node. Find splits the path the same way and
 * descends with MatchPath. It then renames the captured values and falls back to the catch-all
 * prefix when no node matches.
 */
#include "http/router.h"

#include <algorithm>

namespace tolva::http {

struct Router::Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
  std::unique_ptr<Node> parameter;
  // This name is set by the first route that creates the parameter child, and later routes keep
  // it; Find overwrites it with the matched route's own names.
  std::string parameter_name;
  // Routes ending here, by method; none for inner nodes.
  std::map<std::string, Route, std::less<>> routes;
  // The names of each route's parameters, in path order, by method: routes
  // share parameter nodes ("/images/:id" and "/images/:image_id/tags"), so a
  // name belongs to the route, not to the node.
  std::map<std::string, std::vector<std::string>, std::less<>> parameter_names;
};

namespace {

// "/a/b/" -> {"a", "b", ""}: every segment after a slash, empty ones too, so
// "/a" and "/a/" stay different paths.
std::vector<std::string_view> SplitSegments(std::string_view path) {
  std::vector<std::string_view> segments;
  // Only one leading slash is removed, so "/" and "" both give a single empty segment.
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    segments.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

bool IsKnownMethod(std::string_view method) {
  return std::find(std::begin(kKnownMethods), std::end(kKnownMethods), method) !=
         std::end(kKnownMethods);
}

}  // namespace

Router::Router() : root_(std::make_unique<Node>()) {}
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;

void Router::Add(std::string_view method, std::string_view path, Route route) {
  Node* node = root_.get();
  std::vector<std::string> names;
  for (std::string_view segment : SplitSegments(path)) {
    if (!segment.empty() && segment.front() == ':') {
      if (!node->parameter) {
        node->parameter = std::make_unique<Node>();
        node->parameter_name = std::string(segment.substr(1));
      }
      names.emplace_back(segment.substr(1));
      node = node->parameter.get();
      continue;
    }
    auto& child = node->literals[std::string(segment)];
    if (!child) child = std::make_unique<Node>();
    node = child.get();
  }
  // Registering the same method and path again replaces the earlier route and its names.
  node->routes[std::string(method)] = std::move(route);
  node->parameter_names[std::string(method)] = std::move(names);
}

void Router::AddCatchAll(std::string_view prefix, Route route) {
  // A later call replaces both the prefix and the route, so there is only one catch-all.
  catch_all_prefix_ = std::string(prefix);
  catch_all_ = std::move(route);
  has_catch_all_ = true;
}

const Router::Node* Router::MatchPath(const Node& node,
                                      const std::vector<std::string_view>& segments, size_t index,
                                      Params& params) const {
  // A node counts as a match when any route ends here, whatever its method; Find checks the method
  // afterwards.
  if (index == segments.size()) return node.routes.empty() ? nullptr : &node;
  const std::string_view segment = segments[index];
  if (const auto literal = node.literals.find(segment); literal != node.literals.end()) {
    if (const Node* found = MatchPath(*literal->second, segments, index + 1, params)) return found;
  }
  // A parameter never matches an empty segment, so "/images/" does not match "/images/:id".
  if (node.parameter && !segment.empty()) {
    params.emplace_back(node.parameter_name, std::string(segment));
    if (const Node* found = MatchPath(*node.parameter, segments, index + 1, params)) return found;
    // Backtracking: the value captured for a branch that failed is removed before the next option
    // is tried.
    params.pop_back();
  }
  return nullptr;
}

Router::Match Router::Find(std::string_view method, std::string_view path) const {
  Match match;
  if (const Node* node = MatchPath(*root_, SplitSegments(path), 0, match.params)) {
    const auto route = node->routes.find(method);
    // The path matched but the method did not, so the answer is 405 with no params, and the
    // catch-all is not consulted.
    if (route == node->routes.end()) {
      match.outcome = Outcome::kMethodNotAllowed;
      match.params.clear();
      return match;
    }
    match.outcome = Outcome::kFound;
    match.route = &route->second;
    // This lookup always finds an entry when the route exists, because Add fills both maps for the
    // same method.
    const std::vector<std::string>& names = node->parameter_names.find(method)->second;
    for (size_t i = 0; i < match.params.size() && i < names.size(); ++i) {
      match.params[i].first = names[i];
    }
    return match;
  }
  match.params.clear();
  // With prefix "/static", both "/static" and "/static/a" qualify, but "/staticx" does not.
  const bool below_catch_all =
      has_catch_all_ && (path == catch_all_prefix_ || (path.size() > catch_all_prefix_.size() &&
                                                       path.starts_with(catch_all_prefix_) &&
                                                       path[catch_all_prefix_.size()] == '/'));
  if (!below_catch_all) return match;
  match.is_catch_all = true;
  // Any of the ten known methods reaches the catch-all handler; other methods get 405 with
  // is_catch_all still set.
  if (!IsKnownMethod(method)) {
    match.outcome = Outcome::kMethodNotAllowed;
    return match;
  }
  match.outcome = Outcome::kFound;
  match.route = &catch_all_;
  return match;
}

}  // namespace tolva::http
