// Fuzz target: arbitrary bytes as a stream of HTTP requests on one
// connection, through the parser, the chain (trailing slash, router, Basic
// authentication, binding, error answers) and the response writer.
#include <boost/beast/http/error.hpp>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "http/beast_request.h"
#include "http/binder.h"
#include "http/chain.h"
#include "http/response_writer.h"

namespace {

// The body that the bind handler fills from the request and sends back as its answer.
struct Item {
  std::string name;
  int64_t count = 0;
  std::optional<std::vector<std::string>> tags;
  static constexpr auto JsonFields() {
    return std::tuple(tolva::json::Field("Name", "name", &Item::name),
                      tolva::json::Field("Count", "count", &Item::count),
                      tolva::json::Field("Tags", "tags", &Item::tags));
  }
};

const tolva::http::Chain& FuzzChain() {
  using tolva::http::Context;
  using tolva::http::HandlerResult;
  // Built on the first call and kept for the life of the process, so every input runs through the
  // same chain.
  static const tolva::http::Chain* const chain = [] {
    tolva::http::Router router;
    router.Add("GET", "/api/version",
               {[](Context& c) -> HandlerResult { return c.JSONString(200, "0.0.6"); }});
    // Answers not found for paths under /api/v1 that no route below matches.
    router.AddCatchAll(
        "/api/v1", {[](Context&) -> HandlerResult { return tolva::http::NotFoundError(); }, true});
    auto bind = [](Context& c) -> HandlerResult {
      Item item;
      // A failed bind is returned unchanged, so the chain's error answers are exercised. A
      // successful bind echoes the item with 201.
      if (auto bound = tolva::http::Bind(c, item); !bound) return bound;
      return c.JSON(201, item);
    };
    for (const char* method : {"POST", "PATCH", "GET", "DELETE"}) {
      router.Add(method, "/api/v1/items/:id", {bind, true});
    }
    router.Add("PATCH", "/api/v1/items/group/sort", {bind, true});
    return new tolva::http::Chain(
        std::move(router),
        [](std::string_view user, std::string_view password) -> tolva::Result<bool> {
          // The password "fail" makes the check itself fail, exercising the chain's handling of a
          // store error. Only ws with token is accepted.
          if (password == "fail") {
            return std::unexpected(tolva::Error::Internal("store"));
          }
          return user == "ws" && password == "token";
        });
  }();
  return *chain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Each pass takes one request off the front of the input, as on a connection carrying several
  // requests.
  while (!input.empty()) {
    tolva::http::BeastRequestParser parser;
    parser.eager(true);
    // No body limit, and a 1 MiB header limit, so the parser rejects only very large headers.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    parser.header_limit(1 << 20);
    boost::system::error_code ec;
    const size_t used = parser.put(boost::asio::buffer(input.data(), input.size()), ec);
    // Stops on a parse error, an incomplete request, or no bytes consumed; the last check keeps
    // the loop from spinning forever.
    if (ec || !parser.is_done() || used == 0) return 0;
    input.remove_prefix(used);
    tolva::Result<tolva::http::Request> request = tolva::http::TakeRequest(parser);
    if (!request) return 0;
    // Read before the request is moved into Handle.
    const bool head = request->method == "HEAD";
    tolva::http::Context context = FuzzChain().Handle(std::move(*request));
    std::string wire;
    tolva::http::WriteOptions options;
    options.head_request = head;
    (void)tolva::http::WriteResponse(context.response(), options, [&](std::string_view bytes) {
      wire.append(bytes);
      return tolva::OkStatus();
    });
    // Whatever the writer produced must begin with a status line; __builtin_trap makes the fuzzer
    // record the input as a crash.
    if (wire.rfind("HTTP/1.", 0) != 0) __builtin_trap();
  }
  return 0;
}
