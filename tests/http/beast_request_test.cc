// The request body as read: held once at its declared size when the body
// really arrives, never reserved on a mere claim.
#include "http/beast_request.h"

#include <gtest/gtest.h>

#include <string>

namespace tolva::http {
namespace {

// Feeds `bytes` to a fresh parser in pieces of 64 KiB, as the socket does.
void Feed(BeastRequestParser& parser, const std::string& bytes) {
  parser.body_limit(UINT64_MAX);
  size_t at = 0;
  while (at < bytes.size()) {
    boost::beast::error_code ec;
    const size_t piece = std::min<size_t>(64 * 1024, bytes.size() - at);
    const size_t used = parser.put(boost::asio::buffer(bytes.data() + at, piece), ec);
    if (ec == boost::beast::http::error::need_more) ec = {};
    ASSERT_FALSE(ec) << ec.message();
    if (used == 0) break;  // the parser wants nothing more
    at += used;
  }
}

TEST(RequestBody, ALargeBodyIsHeldOnceAtItsDeclaredSize) {
  const std::string body(3 * 1024 * 1024 + 17, 'x');
  BeastRequestParser parser;
  Feed(parser, "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\n\r\n" + body);
  ASSERT_TRUE(parser.is_done());
  EXPECT_EQ(parser.get().body(), body);
  EXPECT_EQ(parser.get().body().capacity(), body.size()) << "reserved once, never doubled";
}

TEST(RequestBody, AClaimAloneReservesNothingLarge) {
  BeastRequestParser parser;
  Feed(parser, "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 1099511627776\r\n\r\n0123456789");
  EXPECT_FALSE(parser.is_done());
  EXPECT_EQ(parser.get().body(), "0123456789");
  EXPECT_LE(parser.get().body().capacity(), RequestBody::reader::kReserveLimit);
}

TEST(RequestBody, AClaimBeyondTheMachinesMemoryIsNeverReserved) {
  // A petabyte claimed, and more than the first MiB of it really sent: the
  // claim is past what the machine holds, so the body grows as it arrives
  // instead of asking the allocator for a petabyte.
  const std::string sent(2 * 1024 * 1024, 'x');
  BeastRequestParser parser;
  Feed(parser, "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 1000000000000000\r\n\r\n" + sent);
  EXPECT_FALSE(parser.is_done());
  EXPECT_EQ(parser.get().body(), sent);
  EXPECT_LT(parser.get().body().capacity(), ReservableBodyBytes());
}

}  // namespace
}  // namespace tolva::http
